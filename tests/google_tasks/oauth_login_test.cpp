/*
 * Runs the sign-in command, perform_google_oauth_login, with a scripted browser and checks what it
 * reports to two places: the analytics callback and the web view. The rig notes, for each tracked
 * event, how many web-view events had been sent by then, so the order across both streams can be
 * checked after the login returns. The tests cover a success, the values derived from entry point
 * and stored account, the classification of failures, and a login without analytics consent.
 * Consent has to be set on the rig before the login, otherwise nothing is tracked.
 */
#include "google_tasks/oauth_login.hpp"

#include <gtest/gtest.h>

#include "analytics/analytics_service.hpp"
#include "google_tasks/sign_in_fixture.hpp"

using namespace ardun;
using namespace ardun::testing;

namespace {

// The arguments of one track call, kept by value so they can be compared after the command has
// returned.
struct Tracked {
  std::optional<std::string> epoch;
  std::string name;
  Json params;
  std::string surface;
};

// tracked and events_before grow together in the callback, so index i of one belongs to index i of
// the other.
struct CommandRig : SignInRig {
  std::vector<Tracked> tracked;
  // Where each tracked event fell among the web-view events.
  std::vector<std::size_t> events_before;

  // The duration buckets checked below come from the test clock alone.
  CommandRig() { clock.freeze_monotonic(); }

  // Writes the consent straight into the managed analytics record. The guard is released on
  // return, so the lock is free again when the login runs.
  void enable_analytics(std::string epoch = "epoch-1") {
    auto& s = manage_analytics_service(app);
    auto g = s.state_lock.lock();
    s.record.enabled = true;
    s.record.epoch = std::move(epoch);
  }

  // Waits for the scripted browser before returning, so a test reads visit only once the browser
  // has finished, also after a failed login.
  Result<GoogleAuthStatus> login(std::optional<std::string> entry_point, std::optional<std::string> id = std::nullopt,
                                 SignInOptions bounds = quick_bounds()) {
    SignInCommandOptions options{.sign_in = bounds,
                                 .track = [this](App&, const std::optional<std::string>& epoch, const std::string& name,
                                                 Json params, const std::string& surface) {
                                   tracked.push_back({epoch, name, std::move(params), surface});
                                   events_before.push_back(events.events().size());
                                 }};
    auto r = perform_google_oauth_login(app, *google, id, std::nullopt, entry_point, options);
    visit = browser->wait();
    return r;
  }
};

}  // namespace

TEST(SignInCommand, SuccessRecordsBothEventsAroundTheAttemptAndBroadcastsTheStatus) {
  CommandRig rig;
  rig.enable_analytics();
  rig.google_signs_in();
  // The user takes 12 seconds in the browser.
  rig.on_open = [&](const std::string&) { rig.clock.sleep_for(std::chrono::seconds(12)); };
  // Takes roomy_bounds in place of the default quick_bounds, because a time-out would turn this
  // success into a failure.
  auto r = rig.login("settings", std::nullopt, roomy_bounds());
  ASSERT_TRUE(r.ok()) << r.error();

  ASSERT_EQ(rig.tracked.size(), 2u);
  EXPECT_EQ(rig.tracked[0].name, "adx_auth_started");
  EXPECT_EQ(rig.tracked[0].params, (Json{{"entry_point", "settings"}, {"account_state", "none"}}));
  EXPECT_EQ(rig.tracked[0].surface, "settings");
  EXPECT_EQ(rig.tracked[0].epoch, "epoch-1");
  EXPECT_EQ(rig.tracked[1].name, "adx_auth_result");
  // The 12 seconds slept in on_open are all that the frozen clock advances, and 12 falls in the
  // bucket s10_30.
  EXPECT_EQ(rig.tracked[1].params,
            (Json{{"result", "success"}, {"error_code", "none"}, {"duration_bucket", "s10_30"}}));
  // The result keeps the surface main although the login began in settings; only the start event
  // follows the entry point.
  EXPECT_EQ(rig.tracked[1].surface, "main");
  EXPECT_EQ(rig.tracked[1].epoch, "epoch-1");

  // Start before anything was sent; the result after the status broadcast, which comes last.
  auto events = rig.events.events();
  EXPECT_EQ(rig.events_before, (std::vector<std::size_t>{0, events.size()}));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().name, kGoogleAccountChangedEvent);
  // Compared as text, so the order of the keys is checked too. The generation is 1 after the first
  // switch on a new rig.
  EXPECT_EQ(to_json_text(events.back().payload),
            R"({"configured":true,"signed_in":true,"user_hint":"grace@example.com","user_name":"Grace",)"
            R"("user_email":"grace@example.com","user_picture":"https://pictures.example/grace",)"
            R"("google_data_sub":"sub-new","account_generation":1})");
  EXPECT_EQ(rig.event_names().front(), kProductAccountChangedEvent);
}

TEST(SignInCommand, EntryPointAndAccountState) {
  struct Case {
    // Only the exact text "settings" is passed through. "Settings" with a capital, "main" and no
    // entry point at all become main_button on the surface main.
    std::optional<std::string> entry_point;
    bool signed_in;
    const char* entry;
    const char* surface;
    const char* account_state;
  } cases[] = {
      {"settings", true, "settings", "settings", "some"},
      {"Settings", false, "main_button", "main", "none"},
      {"main", false, "main_button", "main", "none"},
      {std::nullopt, true, "main_button", "main", "some"},
  };
  for (const auto& c : cases) {
    CommandRig rig;
    rig.enable_analytics();
    if (c.signed_in) rig.signed_in_before("sub-old", "rt-old");
    // A wrong state ends the login early, yet both events are still tracked, so no Google replies
    // need to be set up.
    rig.use_browser(BrowserScript::wrong_state());
    (void)rig.login(c.entry_point);
    ASSERT_EQ(rig.tracked.size(), 2u);
    EXPECT_EQ(rig.tracked[0].params, (Json{{"entry_point", c.entry}, {"account_state", c.account_state}}));
    EXPECT_EQ(rig.tracked[0].surface, c.surface);
    EXPECT_EQ(rig.tracked[1].surface, "main");
  }
}

TEST(SignInCommand, FailuresAreClassifiedAndStillBroadcast) {
  struct Case {
    const char* name;
    BrowserScript script;
    std::optional<std::string> client_id;
    std::string error;
    const char* result;
    const char* error_code;
    // Whether the attempt reached the account switch, which raises the generation from 0 to 1. The
    // malformed client id is refused before it, so that row expects 0 and the status event alone.
    bool switched;
  } cases[] = {
      {"declined", BrowserScript::error_reply("access_denied"), std::nullopt,
       "Google 登录被取消或失败：access_denied", "cancelled", "cancelled", true},
      {"no browser", BrowserScript::no_connection(), std::nullopt, std::string(kRedirectConnectTimeoutText),
       "failure", "timeout", true},
      {"wrong client id", BrowserScript::success(), "bad-id",
       "Client ID 格式看起来不正确，请确认复制的是 Desktop App Client ID", "failure", "unknown", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommandRig rig;
    rig.enable_analytics();
    rig.use_browser(c.script);
    auto r = rig.login(std::nullopt, c.client_id);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
    ASSERT_EQ(rig.tracked.size(), 2u);
    EXPECT_EQ(rig.tracked[1].params["result"], c.result);
    EXPECT_EQ(rig.tracked[1].params["error_code"], c.error_code);
    // Waiting does not move the frozen clock, so even the attempt that runs into the connection
    // time-out lands in the lowest bucket.
    EXPECT_EQ(rig.tracked[1].params["duration_bucket"], "lt_1s");
    auto names = rig.event_names();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), kGoogleAccountChangedEvent);
    EXPECT_EQ(rig.events.events().back().payload["signed_in"], false);
    EXPECT_EQ(rig.events.events().back().payload["account_generation"], c.switched ? 1 : 0);
    EXPECT_EQ(names.size(), c.switched ? 3u : 1u);  // maker reset, switch, status
  }
}

TEST(SignInCommand, WithoutConsentNothingIsTrackedButTheStatusIsSent) {
  CommandRig rig;
  rig.signed_in_before("sub-old", "rt-old");
  rig.use_browser(BrowserScript::wrong_state());
  // Taken after the account was set up, so the difference computed below counts the login's own
  // store calls only.
  const auto reads_before = rig.store.calls().size();
  auto r = rig.login("settings");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(rig.tracked.empty());
  EXPECT_EQ(rig.event_names().back(), kGoogleAccountChangedEvent);
  // The failed attempt leaves the earlier account in place, so the status still says signed in.
  EXPECT_EQ(rig.events.events().back().payload["signed_in"], true);

  // With consent the account state is read once more for the start event.
  CommandRig consenting;
  consenting.enable_analytics();
  consenting.signed_in_before("sub-old", "rt-old");
  consenting.use_browser(BrowserScript::wrong_state());
  const auto consenting_before = consenting.store.calls().size();
  (void)consenting.login("settings");
  EXPECT_GT(consenting.store.calls().size() - consenting_before, rig.store.calls().size() - reads_before);
}
