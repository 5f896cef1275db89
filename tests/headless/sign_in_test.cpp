// The sign-in command from outside the host: the host hands the authorisation URL to the
// scripted-browser program, which follows it to the loopback listener.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/crypto.hpp"
#include "fakes/fake_google.hpp"
#include "fakes/scripted_browser.hpp"
#include "support/headless_host.hpp"
#include "support/scoped_env.hpp"

namespace ardun::testing {
namespace {

// Signs in to a fake Google through the whole chain: the login command opens an authorization
// address, the scripted browser follows it to the host's listener, and the host exchanges the code
// and reads the user info. The mode variable selects how the browser behaves, and the tests that
// open a browser set it before they start the host. Success is checked in the reply, the event
// order, the page the browser received and the stored credentials; the two failed state checks
// must leave Google without a single request.
const char* kGoogleEvent = "ardun://google-account-changed";
const char* kProductEvent = "ardun://product-account-changed";
const std::string kValidId = "123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com";

// Keys in the credentials file carry this suffix: google_tasks_client_id is kept as
// google_tasks_client_id.Pellumo.
std::string target(const std::string& user) { return user + ".Pellumo"; }

std::string read_file(const std::filesystem::path& file) {
  // Binary mode keeps the CR LF pairs of the saved HTTP answer; text mode on Windows would turn
  // them into single line feeds.
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Members are built in order and destroyed in reverse, so dir has to precede out and credentials,
// which take their paths from it. The tests declare this before their host, which keeps the
// variables, the folder and the fake in place until the host object is gone.
struct SignInHost {
  ScopedEnv id{"GOOGLE_TASKS_CLIENT_ID", std::nullopt};
  ScopedEnv secret{"GOOGLE_TASKS_CLIENT_SECRET", std::nullopt};
  ScopedEnv api{"ARDUN_PRODUCT_API_BASE_URL", std::nullopt};
  TempDir dir;
  ScopedEnv out{"ARDUN_SCRIPTED_BROWSER_OUT", (dir.path() / "answer.txt").string()};
  FakeGoogle google;
  std::filesystem::path credentials = dir.path() / "credentials.json";

  std::vector<std::string> flags() {
    return {"--google-base", google.base_url(), "--browser", ARDUN_SCRIPTED_BROWSER_PATH, "--credentials",
            credentials.string()};
  }
  std::string answer() { return read_file(dir.path() / "answer.txt"); }
};

std::vector<std::string> names(const std::vector<HostEvent>& events) {
  std::vector<std::string> out;
  // Marks an event when its payload has a switching key, whatever the value.
  for (const auto& e : events) out.push_back(e.name + (e.payload.contains("switching") ? " switching" : ""));
  return out;
}

TEST(SignInCommandHost, SignsInThroughTheBrowser) {
  SignInHost rig;
  ScopedEnv mode("ARDUN_SCRIPTED_BROWSER_MODE", "success");
  rig.google.script("POST", "/token",
                    FakeReply::json(200, R"({"access_token":"at-1","expires_in":3599,"refresh_token":"rt-1"})"));
  rig.google.script("GET", "/v1/userinfo",
                    FakeReply::json(200, R"({"sub":"sub-1","name":"Grace","email":"grace@example.com"})"));
  HeadlessHost host(rig.flags());
  ASSERT_TRUE(host.ready());

  HostReply r = host.invoke("main", "google_oauth_login",
                            {{"clientIdOverride", kValidId}, {"clientSecretOverride", "GOCSPX-test"},
                             {"entryPoint", "settings"}});
  ASSERT_TRUE(r.ok) << r.error << "\n" << host.stderr_text();
  // The user info has no picture, so user_picture is null; user_hint equals the email here, and
  // the first sign-in gives generation 1.
  EXPECT_EQ(r.value, (Json{{"configured", true},
                           {"signed_in", true},
                           {"user_hint", "grace@example.com"},
                           {"user_name", "Grace"},
                           {"user_email", "grace@example.com"},
                           {"user_picture", nullptr},
                           {"google_data_sub", "sub-1"},
                           {"account_generation", 1}}));

  // The address the host opened is the one the browser followed.
  auto opened = host.opened();
  ASSERT_EQ(opened.size(), 1u);
  auto page = read_authorization_url(opened[0]);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->endpoint, rig.google.base_url() + "/o/oauth2/v2/auth");
  EXPECT_EQ(page->query["client_id"], kValidId);
  auto exchange = rig.google.requests_to("POST", "/token");
  ASSERT_EQ(exchange.size(), 1u);
  auto form = exchange[0].form();
  // Checked by position: the third field is the code and the sixth the redirect address. The
  // latter must equal the one in the authorization request, as OAuth requires of the exchange.
  ASSERT_EQ(form.size(), 6u);
  EXPECT_EQ(form[2].second, "auth-code");
  EXPECT_EQ(form[5].second, page->redirect_uri);
  EXPECT_EQ(rig.answer(),
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 186\r\n\r\n"
            "<!doctype html><html lang=\"en\"><meta charset=\"utf-8\"><body><h2>Ardun sign-in is processing</h2>"
            "<p>Return to the desktop app to check the result, then close this window.</p></body></html>");

  // What the host's credential store kept.
  Json stored = Json::parse(read_file(rig.credentials));
  // The refresh token's key contains a hash of the sub, and the active sub is stored under a key
  // of its own, so the account in use leads to its token.
  EXPECT_TRUE(stored[target("google_tasks_refresh_v1_" + sha256_hex("sub-1"))] == "rt-1");
  EXPECT_EQ(stored[target("google_tasks_active_verified_sub")], "sub-1");
  EXPECT_EQ(stored[target("google_tasks_client_id")], kValidId);
  // The profile is JSON text inside a JSON string, hence the second parse.
  EXPECT_EQ(Json::parse(stored[target("google_tasks_user_profile")].get<std::string>())["name"], "Grace");

  // Events are compared after idle, as the list must be complete. The switching event comes before
  // the final Google event, and that last one carries the same state as the login reply.
  ASSERT_TRUE(host.idle());
  EXPECT_EQ(names(host.events()),
            (std::vector<std::string>{kProductEvent, std::string(kGoogleEvent) + " switching", kProductEvent,
                                      kProductEvent, kGoogleEvent}));
  EXPECT_EQ(host.events().back().payload, r.value);

  // The account stays connected for the next status read.
  HostReply again = host.invoke("main", "google_auth_status");
  EXPECT_EQ(again.value, r.value);
}

TEST(SignInCommandHost, BrowserThatPreconnectsStillSignsIn) {
  // A speculative connection that sends nothing, the redirect on a second one.
  for (const char* browser_mode : {"preconnect", "closed_preconnect"}) {
    SCOPED_TRACE(browser_mode);
    SignInHost rig;
    ScopedEnv mode("ARDUN_SCRIPTED_BROWSER_MODE", browser_mode);
    // This token reply has no expires_in and the user info below no name; the sign-in succeeds
    // without them.
    rig.google.script("POST", "/token", FakeReply::json(200, R"({"access_token":"at-1","refresh_token":"rt-1"})"));
    rig.google.script("GET", "/v1/userinfo", FakeReply::json(200, R"({"sub":"sub-1","email":"grace@example.com"})"));
    HeadlessHost host(rig.flags());
    ASSERT_TRUE(host.ready());
    HostReply r = host.invoke("main", "google_oauth_login",
                              {{"clientIdOverride", kValidId}, {"clientSecretOverride", "GOCSPX-test"}});
    ASSERT_TRUE(r.ok) << r.error << "\n" << host.stderr_text();
    EXPECT_EQ(r.value["google_data_sub"], "sub-1");
    // With start 0, rfind can match only at the beginning, so this tests the prefix.
    EXPECT_EQ(rig.answer().rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    ASSERT_TRUE(host.idle());
  }
}

TEST(SignInCommandHost, PageIconFirstIsJudgedAndEndsTheSignIn) {
  SignInHost rig;
  ScopedEnv mode("ARDUN_SCRIPTED_BROWSER_MODE", "favicon_first");
  HeadlessHost host(rig.flags());
  ASSERT_TRUE(host.ready());
  HostReply r = host.invoke("main", "google_oauth_login", {{"clientIdOverride", kValidId},
                                                           {"clientSecretOverride", "s"}});
  // The icon request is taken as the redirect. It fails the state check and ends the attempt, so
  // no code is exchanged, whatever the browser sends afterwards.
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "OAuth state 校验失败，请重新登录");
  EXPECT_EQ(rig.google.request_count(), 0u);
  ASSERT_TRUE(host.idle());
}

TEST(SignInCommandHost, WrongStateFailsAndBroadcastsTheUnchangedAccount) {
  SignInHost rig;
  ScopedEnv mode("ARDUN_SCRIPTED_BROWSER_MODE", "wrong_state");
  HeadlessHost host(rig.flags());
  ASSERT_TRUE(host.ready());
  HostReply r = host.invoke("quick-add", "google_oauth_login", {{"clientIdOverride", kValidId},
                                                                {"clientSecretOverride", "s"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "OAuth state 校验失败，请重新登录");
  EXPECT_EQ(rig.google.request_count(), 0u);
  ASSERT_TRUE(host.idle());
  auto events = host.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(names(events).back(), kGoogleEvent);
  EXPECT_EQ(events.back().payload["signed_in"], false);
  // The generation is already 1 after a failed attempt, although signed_in is still false.
  EXPECT_EQ(events.back().payload["account_generation"], 1);
}

// With a short browser wait, a browser that never delivers the redirect ends the sign-in
// within that wait (the product waits 10 minutes), and the Google access lock is free again.
TEST(SignInCommandHost, TheBrowserWaitEndsASignInThatNeverReturns) {
  SignInHost rig;
  ScopedEnv mode("ARDUN_SCRIPTED_BROWSER_MODE", "no_connection");
  auto flags = rig.flags();
  flags.insert(flags.end(), {"--browser-wait", "300"});
  HeadlessHost host(flags);
  ASSERT_TRUE(host.ready());
  // The ten seconds limit the test's own wait. A reply within them shows that the host ended the
  // attempt itself and did not hang.
  HostReply r = host.invoke("main", "google_oauth_login", {{"clientIdOverride", kValidId}, {"clientSecretOverride", "s"}},
                            std::chrono::seconds(10));
  ASSERT_TRUE(r.received);
  EXPECT_EQ(r.error, "等待浏览器完成 Google 登录超时，请重新登录");
  EXPECT_TRUE(host.invoke("main", "google_sign_out").ok);
  ASSERT_TRUE(host.idle());
}

TEST(SignInCommandHost, ArgumentErrorsRunNothing) {
  SignInHost rig;
  HeadlessHost host(rig.flags());
  ASSERT_TRUE(host.ready());
  // Arguments are checked before any sign-in step. The second case passes null as the first
  // override and is refused for the other one, so null is allowed there; the third gets past two
  // overrides that are left out.
  struct Case {
    Json args;
    std::string error;
  } cases[] = {
      {{{"clientIdOverride", 5}},
       "invalid args `clientIdOverride` for command `google_oauth_login`: invalid type: integer `5`, expected a string"},
      {{{"clientIdOverride", nullptr}, {"clientSecretOverride", true}},
       "invalid args `clientSecretOverride` for command `google_oauth_login`: invalid type: boolean `true`, "
       "expected a string"},
      {{{"entryPoint", Json::array()}},
       "invalid args `entryPoint` for command `google_oauth_login`: invalid type: sequence, expected a string"},
  };
  for (const auto& c : cases) {
    HostReply r = host.invoke("main", "google_oauth_login", c.args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
  }
  ASSERT_TRUE(host.idle());
  EXPECT_TRUE(host.events().empty());
  EXPECT_TRUE(host.opened().empty());
}

}  // namespace
}  // namespace ardun::testing
