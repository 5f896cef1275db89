// The maker account through the host: its status command and the product-service client.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fakes/fake_google.hpp"
#include "fakes/fake_product_service.hpp"
#include "product_identity/product_session_store.hpp"
#include "product_identity/product_startup_activity.hpp"
#include "support/signed_in_credentials.hpp"
#include "support/headless_host.hpp"
#include "support/scoped_env.hpp"

namespace ardun::testing {
namespace {

// Drives the host against a fake product service and checks the maker account from start-up to
// sign-out: the status text, the change events, the stored refresh token and the requests the
// service received. Each test sets the service address in the environment before it starts a host.
// The credentials file links the steps: a test plants or reads the session entry in it and
// compares its token with the one the service now holds. Window commands go through invoke and
// name a window; product requests, clock changes and the explicit restore go through host.host.
const char* kProductEvent = "ardun://product-account-changed";

// Built as text, not as Json, because it is compared with value_text: the order of the keys and
// the spacing count too.
std::string fresh_status(bool configured, int generation) {
  return std::string(R"({"state":"not_connected","service_configured":)") + (configured ? "true" : "false") +
         R"(,"user":null,"error_code":null,"request_id":null,"requires_reauthentication":false,"generation":)" +
         std::to_string(generation) + R"(,"logout_scope":null})";
}

// Differs from fresh_status in the error code and in the fixed generation 0: the start-up restore
// has run, but no sign-out has raised the number.
std::string restored_without_google(bool configured) {
  return std::string(R"({"state":"not_connected","service_configured":)") + (configured ? "true" : "false") +
         R"(,"user":null,"error_code":"GOOGLE_ACCOUNT_NOT_CONNECTED","request_id":null,)"
         R"("requires_reauthentication":false,"generation":0,"logout_scope":null})";
}

TEST(ProductAccountHost, StatusIsForMainAndFollowsTheAccountSwitch) {
  FakeProductService service;
  ScopedEnv address("ARDUN_PRODUCT_API_BASE_URL", service.base_url());
  HeadlessHost host({"--ca-file", service.ca_file()});
  ASSERT_TRUE(host.ready());
  // The start-up restore found no Google account.
  ASSERT_EQ(host.startup_events().size(), 2u);
  EXPECT_EQ(host.startup_events()[0].payload["state"], "loading");
  HostReply fresh = host.invoke("main", "product_account_status");
  ASSERT_TRUE(fresh.ok) << fresh.error;
  EXPECT_EQ(fresh.value_text, restored_without_google(true));
  EXPECT_EQ(host.startup_events()[1].payload, fresh.value);
  HostReply quick = host.invoke("quick-add", "product_account_status");
  EXPECT_FALSE(quick.ok);

  // Signing out with no Google account still moves the generation from 0 to 1 and drops the error
  // code left by the restore.
  HostReply out = host.invoke("main", "google_sign_out");
  ASSERT_TRUE(out.ok) << out.error;
  auto event = host.wait_for_event(kProductEvent);
  ASSERT_TRUE(event);
  HostReply after = host.invoke("main", "product_account_status");
  ASSERT_TRUE(after.ok) << after.error;
  EXPECT_EQ(after.value_text, fresh_status(true, 1));
  EXPECT_EQ(event->payload, after.value);
  EXPECT_EQ(service.server().request_count(), 0u);
}

TEST(ProductAccountHost, StatusShowsAnUnusableAddress) {
  // For this address service_configured is false, yet the error code remains the one for a missing
  // Google account, so the one field does not replace the other.
  ScopedEnv address("ARDUN_PRODUCT_API_BASE_URL", "http://127.0.0.1:9");
  HeadlessHost host;
  HostReply r = host.invoke("main", "product_account_status");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value_text, restored_without_google(false));
}

TEST(ProductAccountHost, ProductRequestsReachTheFakeAndReportTheirOutcome) {
  FakeProductService service;
  // The base carries a path and a trailing slash; joined with /v1/a it must give /svc/v1/a, with
  // one slash between.
  ScopedEnv address("ARDUN_PRODUCT_API_BASE_URL", service.base_url() + "/svc/");
  auto& s = service.server();
  s.script("POST", "/svc/v1/a", FakeProductService::ok(Json{{"n", 1}}, "req-a"));
  FakeReply limited = FakeProductService::error(429, "RATE_LIMITED", "req-b");
  // The largest unsigned 64-bit value, 2^64 - 1. It has to come back as the same number, so a
  // signed or floating-point step on the way would show.
  limited.headers.emplace_back("Retry-After", "18446744073709551615");
  s.script("POST", "/svc/v1/b", limited);
  s.script("GET", "/svc/v1/c", FakeProductService::error(503, "SERVICE_UNAVAILABLE", "req-c"));
  s.script("POST", "/svc/v1/d", FakeProductService::error(401, "SESSION_INVALID", "req-d"));
  HeadlessHost host({"--ca-file", service.ca_file()});
  ASSERT_TRUE(host.ready());

  auto error = [](const char* code, Json request_id, Json retry, bool local, bool reauth) {
    return Json{{"error",
                 {{"code", code}, {"request_id", request_id}, {"retry_after", retry}, {"local_failure", local},
                  {"requires_reauthentication", reauth}, {"refresh_uncertain", false}}}};
  };
  // Every case reaches the service, so local_failure is false throughout. Of the failures, the 401
  // sets requires_reauthentication, and the 429 with its Retry-After header gives a retry_after.
  struct Case {
    Json request;
    Json expected;
  } cases[] = {
      {{{"method", "POST"}, {"path", "/v1/a"}, {"bearer", "tok"}, {"body", R"({"z":1,"a":2})"}},
       {{"data", {{"n", 1}}}, {"request_id", "req-a"}}},
      {{{"method", "POST"}, {"path", "/v1/b"}, {"bearer", nullptr}, {"body", nullptr}},
       error("RATE_LIMITED", "req-b", 18446744073709551615ull, false, false)},
      {{{"method", "GET"}, {"path", "/v1/c"}, {"bearer", nullptr}, {"body", nullptr}},
       error("SERVICE_UNAVAILABLE", "req-c", nullptr, false, false)},
      {{{"method", "POST"}, {"path", "/v1/d"}, {"bearer", nullptr}, {"body", "{}"}},
       error("SESSION_INVALID", "req-d", nullptr, false, true)},
  };
  for (const auto& c : cases) {
    HostAnswer a = host.host("product_request", c.request);
    ASSERT_TRUE(a.received && !a.error) << c.request.dump();
    EXPECT_EQ(a.value, c.expected) << c.request.dump();
  }
  auto sent = s.requests_to("POST", "/svc/v1/a");
  ASSERT_EQ(sent.size(), 1u);
  // Sent with sorted keys: the request text had z before a.
  EXPECT_EQ(sent[0].body, R"({"a":2,"z":1})");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok");
  // The 503 is retried for the GET: three sends in all, with two pauses between them.
  EXPECT_EQ(s.requests_to("GET", "/svc/v1/c").size(), 3u);

  // The GET's two pauses went through the host's clock; the wall clock can be pinned.
  HostAnswer clock = host.host("clock", {{"set_system_now", 1900000000}});
  ASSERT_TRUE(clock.received && !clock.error);
  EXPECT_EQ(clock.value["system_now"], 1900000000);
  ASSERT_EQ(clock.value["sleeps_ms"].size(), 2u);
  // Lower bounds, as a pause may be longer; the second bound is twice the first.
  EXPECT_GE(clock.value["sleeps_ms"][0].get<int>(), 250);
  EXPECT_GE(clock.value["sleeps_ms"][1].get<int>(), 500);
  // Null releases the pinned time, so the value comes from a running clock again and can be
  // checked only against a lower bound.
  HostAnswer freed = host.host("clock", {{"set_system_now", nullptr}});
  EXPECT_GT(freed.value["system_now"].get<std::int64_t>(), 1700000000);
}

TEST(ProductAccountHost, AnUnusableAddressIsAnsweredWithoutARequest) {
  // A user name in the address makes it unusable. The answer then has local_failure true, which
  // tells it apart from an error the service sent.
  ScopedEnv address("ARDUN_PRODUCT_API_BASE_URL", "https://user@127.0.0.1:9");
  HeadlessHost host;
  HostAnswer a = host.host("product_request", {{"method", "POST"}, {"path", "/v1/a"}, {"bearer", nullptr}, {"body", nullptr}});
  ASSERT_TRUE(a.received && !a.error);
  EXPECT_EQ(a.value["error"]["code"], "SERVICE_NOT_CONFIGURED");
  EXPECT_EQ(a.value["error"]["local_failure"], true);
}

// Exceptions are off in the parse, so a missing or malformed file gives a discarded value instead
// of throwing.
Json read_json_file(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return Json::parse(text.str(), nullptr, false);
}

TEST(ProductAccountHost, AStartRestoresTheMakerSessionAndReportsOncePerHour) {
  FakeProductService service;
  ScopedEnv address("ARDUN_PRODUCT_API_BASE_URL", service.base_url());
  TempDir dir;
  const auto file = dir.path() / "credentials.json";
  write_signed_in_credentials(file);
  const Json user = {{"user_id", "u-1"}, {"identity_provider", "google"}, {"google_sub", "sub-1"},
                     {"email", "ada@example.com"}, {"email_verified", true}};
  const std::string entry = credential_target(product_session_entry_name(service.base_url(), "sub-1"));
  {
    Json entries = read_json_file(file);
    // The value is a string that itself holds JSON, not a nested object, so reading it back takes
    // a second parse.
    entries[entry] = R"({"user":)" + user.dump() +
                     R"(,"session_id":"sess-1","refresh_token":"rt-1","refresh_expires_at":"2099-06-01T00:00:00Z","quarantined":false})";
    std::ofstream(file) << entries.dump();
  }
  // The service has to know the same token and session id as the file, or the start-up refresh
  // would have nothing to match.
  service.add_session("rt-1", {"sess-1", user, "2099-06-01T00:00:00Z", ""});
  // The start time must stay the last element, since the second start replaces it through back().
  // Both starts share the folders, so they also share the marker file.
  const std::vector<std::string> flags = {"--credentials", file.string(), "--ca-file", service.ca_file(),
                                          "--roaming-base", (dir.path() / "roaming").string(),
                                          "--local-base", (dir.path() / "local").string(),
                                          "--system-now", "1900000000"};
  {
    // The inner scope ends the first host before its files are read and a second host opens them.
    HeadlessHost host(flags);
    ASSERT_TRUE(host.ready());
    const auto& startup = host.startup_events();
    ASSERT_EQ(startup.size(), 2u);
    EXPECT_EQ(startup[0].payload["state"], "loading");
    EXPECT_EQ(startup[1].payload["state"], "verified");
    EXPECT_EQ(startup[1].payload["user"], user);
    ASSERT_TRUE(host.idle());
    // The two requests are the refresh and the activity report.
    ASSERT_TRUE(service.server().wait_for_requests(2));
    EXPECT_EQ(host.lines().front()["type"], "ready");
    host.close_stdin_and_wait();
  }
  auto rotated = read_stored_refresh(read_json_file(file)[entry].get<std::string>());
  ASSERT_TRUE(rotated.ok());
  // Restoring replaced rt-1 both in the service and in the file. The two must agree, because the
  // next start has just the file to take its token from.
  EXPECT_EQ(rotated->refresh_token, service.current_refresh_token("sess-1"));
  EXPECT_NE(rotated->refresh_token, "rt-1");
  EXPECT_FALSE(rotated->quarantined);
  EXPECT_EQ(service.activity_count(), 1u);
  const auto marker = dir.path() / "roaming" / "com.korvanta.ardun" / "startup-activity" /
                      (startup_activity_key(service.base_url(), "u-1", "sub-1") + ".startup-success");
  std::ifstream in(marker);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "1900000000\n");

  // A second start within the hour restores again but reports nothing.
  std::vector<std::string> later = flags;
  // 1900001800 - 1900000000 = 1800 seconds, half an hour after the first report.
  later.back() = "1900001800";
  HeadlessHost again(later);
  ASSERT_TRUE(again.ready());
  ASSERT_EQ(again.startup_events().size(), 2u);
  EXPECT_EQ(again.startup_events()[1].payload["state"], "verified");
  ASSERT_TRUE(again.idle());
  EXPECT_EQ(service.activity_count(), 1u);
  HostAnswer restore = again.host("product_restore");
  ASSERT_TRUE(restore.received && !restore.error);
  EXPECT_EQ(restore.value["state"], "verified");  // the token in memory serves: nothing sent
  // One refresh for each start; the explicit restore added none.
  EXPECT_EQ(service.server().requests_to("POST", "/v1/sessions/refresh").size(), 2u);
}

}  // namespace
}  // namespace ardun::testing

namespace ardun::testing {
namespace {

TEST(ProductAccountHost, AGoogleSignInOpensTheMakerSessionAndSignOutEndsIt) {
  ScopedEnv id("GOOGLE_TASKS_CLIENT_ID", std::nullopt);
  ScopedEnv secret("GOOGLE_TASKS_CLIENT_SECRET", std::nullopt);
  TempDir dir;
  ScopedEnv browser_out("ARDUN_SCRIPTED_BROWSER_OUT", (dir.path() / "answer.txt").string());
  ScopedEnv mode("ARDUN_SCRIPTED_BROWSER_MODE", "success");
  FakeGoogle google;
  FakeProductService service;
  ScopedEnv address("ARDUN_PRODUCT_API_BASE_URL", service.base_url());
  // Both replies name sub-1, through the id_token and the user info, and the product session is
  // later looked up under that sub.
  google.script("POST", "/token",
                FakeReply::json(200, R"({"access_token":"at-1","expires_in":3599,"refresh_token":"rt-1",)"
                                     R"("id_token":"id-token-for:sub-1"})"));
  google.script("GET", "/v1/userinfo", FakeReply::json(200, R"({"sub":"sub-1","name":"Grace","email":"g@example.com"})"));
  const auto file = dir.path() / "credentials.json";
  HeadlessHost host({"--google-base", google.base_url(), "--browser", ARDUN_SCRIPTED_BROWSER_PATH, "--credentials",
                     file.string(), "--ca-file", service.ca_file(), "--site-base", service.base_url()});
  ASSERT_TRUE(host.ready());
  HostReply r = host.invoke("main", "google_oauth_login",
                            {{"clientIdOverride", "123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com"},
                             {"clientSecretOverride", "GOCSPX-test"},
                             {"entryPoint", "settings"}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value["signed_in"], true);
  // The status and the file are read once the host is idle, so work that outlasts the login reply
  // is done by then.
  ASSERT_TRUE(host.idle());
  HostReply status = host.invoke("main", "product_account_status");
  ASSERT_TRUE(status.ok);
  EXPECT_EQ(status.value["state"], "verified");
  EXPECT_EQ(status.value["user"]["google_sub"], "sub-1");
  const std::string entry = credential_target(product_session_entry_name(service.base_url(), "sub-1"));
  auto stored = read_stored_refresh(read_json_file(file)[entry].get<std::string>());
  ASSERT_TRUE(stored.ok());
  // The session id came into being during the sign-in, so it is taken from the stored entry to
  // look up the service's token.
  EXPECT_EQ(stored->refresh_token, service.current_refresh_token(stored->session_id));
  ASSERT_TRUE(service.server().wait_for_requests(3));  // challenge, exchange, activity
  EXPECT_EQ(service.activity_count(), 1u);

  HostReply out = host.invoke("main", "product_sign_out");
  ASSERT_TRUE(out.ok) << out.error;
  // Sign-out has to reach both sides: the entry leaves the file and the service counts one revoked
  // session.
  EXPECT_EQ(out.value["logout_scope"], "session_revoked");
  EXPECT_EQ(out.value["state"], "not_connected");
  EXPECT_FALSE(read_json_file(file).contains(entry));
  EXPECT_EQ(service.revoked_count(), 1u);
  EXPECT_FALSE(host.invoke("quick-add", "product_sign_out").ok);
}

}  // namespace
}  // namespace ardun::testing
