/*
 * Reports events the way a window does, through track_frontend_event, and checks the answer, the
 * scripts that reach a recording sender and the saved state file. A refused window, name or
 * parameter is answered whether or not consent is on; after that, consent and the repeat rules
 * decide whether a valid event is recorded. The repeat rules keep their memory in the analytics
 * record, as a flag for the ready workspace and a set of keys for updates. A started update is
 * also kept in the record and in the state file until a failure clears it.
 */
#include "analytics/frontend_events.hpp"

#include <gtest/gtest.h>

#include "analytics/analytics_fixture.hpp"
#include "analytics/analytics_state.hpp"

using namespace ardun;
using ardun::testing::read_file;

namespace {

// Starts each test with consent on, a saved state and a sender that counts as ready, so an
// accepted event shows up at once as a script in the sender.
class FrontendEventsTest : public ardun::testing::AnalyticsFixture {
 protected:
  void SetUp() override {
    load_analytics_state(record(), data_folder());  // consent on, saved
    // Set by hand instead of going through the page's title messages. Without it, events would
    // wait in the pending queue and recorded() would stay at 0.
    record().sender_ready = true;
    (void)sender_.create(platform::SenderSpec{});
  }
  Status track(const std::string& name, Json params, const std::string& window = "main") {
    return track_frontend_event(app_, window, name, std::move(params));
  }
  // Each recorded event becomes one script, so the number of scripts is the number of events that
  // got through consent and the repeat rules.
  std::size_t recorded() const { return sender_.scripts().size(); }

  // Only the result varies between calls, so two stages built here have different repeat keys
  // exactly when their results differ.
  static Json stage(const char* result) {
    return {{"target_version", "0.1.61"}, {"stage", "download"}, {"result", result}, {"error_code", "none"}};
  }
  static Json started() { return {{"target_version", "0.1.61"}, {"entry_point", "settings"}}; }
  static Json failed() { return {{"target_version", "0.1.61"}, {"stage", "install"}, {"error_code", "updater"}}; }
};

}  // namespace

// The rows with a native-only name also carry parameters that the validator would refuse, such as
// an empty object for adx_task_create_local. They still get the name error, which shows that the
// name is checked before the parameters.
TEST_F(FrontendEventsTest, RefusalsComeFirstAndAnswerAlsoWithConsentOff) {
  const Json view{{"view_name", "list"}};
  struct Case {
    const char* window;
    const char* name;
    Json params;
    const char* error;
  };
  const Case cases[] = {
      {"analytics-sender", "adx_view_opened", view, "Analytics command is not available to this window"},
      {"settings", "adx_view_opened", view, "Analytics command is not available to this window"},
      {"main", "adx_app_launch", Json{{"launch_mode", "interactive"}}, "Analytics event requires a native business result"},
      {"main", "adx_task_create_local", Json::object(), "Analytics event requires a native business result"},
      {"main", "adx_operation_failed", Json{{"operation", "task_edit"}, {"error_code", "none"}},
       "Analytics event requires a native business result"},
      {"main", "adx_unknown", view, "Analytics event requires a native business result"},
      {"quick-add", "adx_view_opened", Json::array(), "Analytics parameters must be an object"},
      {"main", "adx_view_opened", Json::object(), "Missing analytics parameter"},
      {"main", "adx_update_started", Json{{"target_version", "v0.1.61"}, {"entry_point", "settings"}},
       "Invalid analytics version"},
      {"main", "adx_update_started", Json{{"target_version", "0.01.61"}, {"entry_point", "settings"}},
       "Invalid analytics version"},
  };
  // Both passes must give the same answers, so a window learns of a wrong call even while consent
  // is off. The order matters: the second pass leaves consent off, and the valid events further
  // down rely on that.
  for (bool enabled : {true, false}) {
    record().enabled = enabled;
    for (const Case& c : cases) EXPECT_EQ(track(c.name, c.params, c.window).error(), c.error) << c.window << " " << c.name;
  }
  EXPECT_EQ(recorded(), 0u);

  // Valid with consent off: null, and nothing is recorded or stored.
  const std::string file = read_file(state_file());
  EXPECT_TRUE(track("adx_update_started", started()).ok());
  EXPECT_TRUE(track("adx_workspace_ready", Json{{"data_source", "cache"}, {"account_state", "some"}}).ok());
  EXPECT_EQ(recorded(), 0u);
  EXPECT_FALSE(record().pending_update);
  EXPECT_FALSE(record().workspace_ready_sent);
  // Comparing the whole file shows that no save changed it, although a started update with consent
  // on would have written its versions there.
  EXPECT_EQ(read_file(state_file()), file);
}

// Three kinds of event repeat differently: a ready workspace counts once per activity session, an
// update check counts each time, and update stages and failures count once per started update.
// Repeats that are dropped still answer with success.
TEST_F(FrontendEventsTest, RepeatRulesPerEvent) {
  const Json ready{{"data_source", "cloud"}, {"account_state", "some"}};
  const Json check{{"trigger", "manual"}, {"result", "up_to_date"}, {"error_code", "none"}};
  ASSERT_TRUE(track("adx_workspace_ready", ready).ok());
  ASSERT_TRUE(track("adx_workspace_ready", ready).ok());
  EXPECT_EQ(recorded(), 1u);
  record().workspace_ready_sent = false;  // a new activity session
  // The flag is the only thing that held the event back, so clearing it lets the same parameters
  // through again, this time from the other window.
  ASSERT_TRUE(track("adx_workspace_ready", ready, "quick-add").ok());
  EXPECT_EQ(recorded(), 2u);

  for (int i = 0; i < 3; ++i) ASSERT_TRUE(track("adx_update_check", check).ok());
  // Update checks have no repeat rule: 2 events so far plus 3 identical checks make 5.
  EXPECT_EQ(recorded(), 5u);

  ASSERT_TRUE(track("adx_update_stage", stage("started")).ok());
  ASSERT_TRUE(track("adx_update_stage", stage("started")).ok());
  ASSERT_TRUE(track("adx_update_stage", stage("completed")).ok());
  ASSERT_TRUE(track("adx_update_failed", failed()).ok());
  ASSERT_TRUE(track("adx_update_failed", failed()).ok());
  // Of five calls three count: stage started, stage completed, which has a key of its own because
  // the result differs, and the first failure. 5 plus 3 make 8.
  EXPECT_EQ(recorded(), 8u);

  // A new start forgets every update key: the stage and failure count again, once.
  ASSERT_TRUE(track("adx_update_started", started()).ok());
  ASSERT_TRUE(track("adx_update_stage", stage("started")).ok());
  ASSERT_TRUE(track("adx_update_stage", stage("started")).ok());
  ASSERT_TRUE(track("adx_update_failed", failed()).ok());
  ASSERT_TRUE(track("adx_update_failed", failed()).ok());
  // The start itself, one stage and one failure are added to the 8; the two repeats are dropped
  // again.
  EXPECT_EQ(recorded(), 11u);

  std::vector<std::string> surfaces;
  for (const std::string& s : sender_.scripts()) {
    // 11 is the length of the searched text, including the opening quote of the value, so the
    // position lands on the first character of the surface name. The next quote ends it.
    const auto at = s.find(R"("surface":")") + 11;
    surfaces.push_back(s.substr(at, s.find('"', at) - at));
  }
  // The surface follows from the event and not from the window: the workspace event sent by
  // quick-add is still "main", and the nine update events sent by the main window are all
  // "settings".
  EXPECT_EQ(surfaces, (std::vector<std::string>{"main", "main", "settings", "settings", "settings", "settings",
                                                 "settings", "settings", "settings", "settings", "settings"}));
}

// A key joins the event name with the JSON text of target_version, stage and result, and a member
// that is absent reads null. A failure uses its bare name, so a second failure is a repeat even
// when its version or stage differs.
TEST_F(FrontendEventsTest, UpdateKeysNameTheEventAndItsThreeMembers) {
  EXPECT_EQ(update_dedupe_key("adx_update_stage", stage("started")),
            R"(adx_update_stage:"0.1.61":"download":"started")");
  EXPECT_EQ(update_dedupe_key("adx_update_started", started()), R"(adx_update_started:"0.1.61":null:null)");
  EXPECT_EQ(update_dedupe_key("adx_update_failed", failed()), "adx_update_failed");
  std::set<std::string> keys{"adx_update_failed", "adx_update_stage:x", "other"};
  // Purging removes update keys with and without a suffix and must leave unrelated keys in the set
  // alone.
  purge_update_dedupe_keys(keys);
  EXPECT_EQ(keys, std::set<std::string>{"other"});
}

// The pair holds the target and the version running when the update began. It has to reach the
// file because the outcome can only be judged by a later start of the program.
TEST_F(FrontendEventsTest, AStartedUpdateIsRememberedInTheStateFileUntilItFails) {
  ASSERT_TRUE(track("adx_update_started", started()).ok());
  EXPECT_EQ(record().pending_update, (PendingUpdate{"0.1.61", "0.1.60"}));
  EXPECT_NE(read_file(state_file()).find(R"("pending_update":{"target":"0.1.61","previous":"0.1.60"})"),
            std::string::npos);
  // A failure settles the update, so the pair is cleared in memory and in the file. Otherwise the
  // next start would report on it a second time.
  ASSERT_TRUE(track("adx_update_failed", failed()).ok());
  EXPECT_FALSE(record().pending_update);
  EXPECT_NE(read_file(state_file()).find(R"("pending_update":null)"), std::string::npos);
  EXPECT_EQ(recorded(), 2u);
}

TEST_F(FrontendEventsTest, AStartThatCannotBeSavedIsAnsweredAndNotRecorded) {
  // A folder occupying this name makes the save fail without any change to file permissions.
  std::filesystem::create_directories(data_folder() / "analytics-state.next");
  EXPECT_EQ(track("adx_update_started", started()).error(), "Could not save analytics preference");
  EXPECT_EQ(recorded(), 0u);
  // The record is changed before the save and not rolled back after a failure, so the memory is
  // ahead of the file at this point.
  EXPECT_EQ(record().pending_update, (PendingUpdate{"0.1.61", "0.1.60"}));  // kept in memory
  // The key stays behind as well. A retry would be dropped as a repeat if a start did not purge
  // the update keys before looking at them.
  EXPECT_EQ(record().update_dedupe_keys.count(update_dedupe_key("adx_update_started", started())), 1u);
  // Sent again, it clears its own key first and is processed anew.
  std::filesystem::remove_all(data_folder() / "analytics-state.next");
  ASSERT_TRUE(track("adx_update_started", started()).ok());
  EXPECT_EQ(recorded(), 1u);
  EXPECT_NE(read_file(state_file()).find(R"("target":"0.1.61")"), std::string::npos);
}
