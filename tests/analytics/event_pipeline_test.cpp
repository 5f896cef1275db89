/*
 * Follows events from the tracking calls through the consent, surface and schema checks to the
 * script posted to the sender. An accepted event is posted at once if the sender is ready, and
 * otherwise queued for a limited time. Posting it raises the attempted counter and adds its name
 * to the recent ones, so these two show what got through. Setting changes and task events come in
 * by calls of their own and end in the same delivery.
 */
#include "analytics/event_pipeline.hpp"

#include <gtest/gtest.h>

#include "analytics/analytics_fixture.hpp"
#include "analytics/task_events.hpp"

using namespace ardun;
using namespace std::chrono_literals;

namespace {

constexpr const char* kEpoch = "EPOCHaaaaaaaaaaaaaaaaaaaaaaaaaaa";

class EventPipelineTest : public ardun::testing::AnalyticsFixture {
 protected:
  // Without an epoch the event counts as captured under the current consent; with one, it must
  // match the epoch in the record.
  void launch(const std::optional<std::string>& epoch = std::nullopt, const std::string& surface = "system") {
    track_analytics_event(app_, epoch, "adx_app_launch", Json{{"launch_mode", "interactive"}}, surface);
  }
  // The clock the application itself is given, so start times set relative to it have the intended
  // age.
  std::chrono::steady_clock::time_point now() { return ardun::testing::process_clock().monotonic_now(); }
};

}  // namespace

TEST_F(EventPipelineTest, DeliveredScriptIsOneCompactCallWithSortedParameters) {
  ready_sender(kEpoch);
  // Appears in the script as lifecycle_state foreground.
  record().in_foreground = true;
  launch();
  ASSERT_EQ(sender_.scripts().size(), 1u);
  // Compared as text, so the order of the parameters and the absence of spaces are checked along
  // with the values.
  EXPECT_EQ(sender_.scripts()[0],
            R"(window.__ardunDeliver && window.__ardunDeliver({"name":"adx_app_launch","params":{"app_platform":"windows",)"
            R"("app_version":"0.1.60","launch_mode":"interactive","lifecycle_state":"foreground","release_channel":"stable",)"
            R"("schema_version":1,"surface":"system","ui_language":"en"}});)");
  EXPECT_EQ(record().attempted, 1u);
  EXPECT_EQ(record().recent_events, std::deque<std::string>{"adx_app_launch"});
}

TEST_F(EventPipelineTest, ConsentEpochSurfaceAndSchemaGateEveryEvent) {
  ready_sender(kEpoch);
  launch(std::string(kEpoch));                          // the current epoch: sent
  launch(std::string("OLDaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"));  // captured under another consent
  launch();                                             // nothing captured: sent
  launch(std::nullopt, "quick-add");                    // the window label is no surface
  launch(std::nullopt, "Main");
  track_analytics_event(app_, std::nullopt, "adx_app_launch", Json{{"launch_mode", "sometimes"}}, "main");
  // Two of the six got through: the one with the current epoch and the one with none. The old
  // epoch, the two unknown surfaces and the unknown launch_mode stopped the others.
  EXPECT_EQ(record().attempted, 2u);
  launch(std::nullopt, "quick_add");
  EXPECT_EQ(delivered().back()["params"]["surface"], "quick_add");

  // A failed sender and withdrawn consent each drop the event outright; neither leaves it in the
  // queue for later.
  record().sender_failed = true;
  launch();
  record().sender_failed = false;
  record().enabled = false;
  launch();
  EXPECT_EQ(record().attempted, 3u);
  EXPECT_TRUE(record().pending_events.empty());

  // A refused post is not counted.
  record().enabled = true;
  sender_.fail_next("evaluate");
  launch();
  EXPECT_EQ(record().attempted, 3u);
  // A queued event of an older consent is dropped at delivery.
  deliver_to_sender(app_, AnalyticsEvent{"OLDaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "adx_app_launch", Json::object()});
  EXPECT_EQ(record().attempted, 3u);
}

TEST_F(EventPipelineTest, AnUnreadySenderQueuesFiftyForTenSecondsThenLosesThemAll) {
  record().enabled = true;
  record().epoch = kEpoch;
  launch();  // never started: dropped
  EXPECT_TRUE(record().pending_events.empty());

  // Three seconds is within the ten allowed, so events wait in the queue.
  record().sender_started_at = now() - 3s;
  for (int i = 0; i < 50; ++i) launch();
  EXPECT_EQ(record().pending_events.size(), 50u);
  EXPECT_EQ(record().pending_events.front().epoch, kEpoch);
  launch();  // the 51st empties the queue and goes too
  EXPECT_TRUE(record().pending_events.empty());
  // The overflow is not remembered: the next event starts a new queue.
  launch();
  EXPECT_EQ(record().pending_events.size(), 1u);

  record().sender_started_at = now() - 11s;  // stale: each event empties the queue
  launch();
  EXPECT_TRUE(record().pending_events.empty());
  // Counts posts to the sender, so events that were only queued or dropped leave it at zero.
  EXPECT_EQ(record().attempted, 0u);
  EXPECT_TRUE(sender_.scripts().empty());
}

TEST_F(EventPipelineTest, RecentNamesKeepTheLastTwenty) {
  ready_sender(kEpoch);
  for (int i = 0; i < 20; ++i) launch();
  for (int i = 0; i < 5; ++i) track_analytics_event(app_, std::nullopt, "adx_view_opened", Json{{"view_name", "list"}}, "main");
  EXPECT_EQ(record().attempted, 25u);
  ASSERT_EQ(record().recent_events.size(), 20u);
  EXPECT_EQ(record().recent_events.front(), "adx_app_launch");
  EXPECT_EQ(record().recent_events.back(), "adx_view_opened");
  // Of 25 names the five oldest fell out, all of them launches: 20 - 5 = 15 are left, followed by
  // the five views.
  EXPECT_EQ(std::count(record().recent_events.begin(), record().recent_events.end(), "adx_app_launch"), 15);
}

TEST_F(EventPipelineTest, SettingChangesAreRecordedWithTheirMappedWords) {
  ready_sender(kEpoch);
  track_setting_change(app_, "pellumoLanguage", std::string("zh"));
  track_setting_change(app_, "pellumoCloseButtonBehavior", std::string("minimizeToTray"));
  track_setting_change(app_, "pellumoShowTaskCount", std::string("false"));
  // Neither true nor false, so this change yields no event, and four calls give the three events
  // expected below.
  track_setting_change(app_, "pellumoShowTaskCount", std::string("yes"));
  auto events = delivered();
  ASSERT_EQ(events.size(), 3u);
  struct Expected {
    const char* name;
    const char* value;
  };
  // Setting keys and values are translated before sending: minimizeToTray becomes tray, and the
  // text false becomes off.
  const Expected expected[] = {{"language", "zh"}, {"close_behavior", "tray"}, {"show_task_count", "off"}};
  for (std::size_t i = 0; i < events.size(); ++i) {
    const Json& p = events[i]["params"];
    EXPECT_EQ(events[i]["name"], "adx_setting_changed");
    EXPECT_EQ(p["setting_name"], expected[i].name);
    EXPECT_EQ(p["setting_value"], expected[i].value);
    EXPECT_EQ(p["surface"], "settings");
    EXPECT_EQ(p["ui_language"], "zh");  // already the new language, from the first one on
  }
}

TEST_F(EventPipelineTest, TaskEventsAreRecordedOnlyUnderTheirOwnEpoch) {
  ready_sender(kEpoch);
  // The epoch and the window are captured here, when the change is made, and not when the event is
  // tracked later.
  auto captured = build_mutation_analytics(app_, "quick-add", std::nullopt, false, false);
  // Built with the fourth argument true, and its event is not delivered although the epoch is
  // current.
  auto suppressed = build_mutation_analytics(app_, "main", std::nullopt, true, false);
  track_task_event(suppressed, app_, "adx_task_create_local", Json{{"save_mode", "queued"}});
  track_task_event(captured, app_, "adx_task_create_local", Json{{"save_mode", "queued"}});
  record().epoch = "NEWaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";  // consent given again since
  // The captured epoch is now the old one, so this event is dropped even though consent is on and
  // the sender is ready.
  track_task_event(captured, app_, "adx_task_complete_local", Json{{"save_mode", "queued"}});
  auto events = delivered();
  ASSERT_EQ(events.size(), 1u);
  // The window label quick-add is turned into the accepted word quick_add for both parameters.
  EXPECT_EQ(events[0]["params"]["entry_point"], "quick_add");
  EXPECT_EQ(events[0]["params"]["surface"], "quick_add");
}
