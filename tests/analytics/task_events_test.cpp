/*
 * Covers how a task or settings change is described for analytics. A window label and an optional
 * entry point become a surface and an entry point, which travel with the epoch captured at that
 * moment and are later merged into the parameters of each task event. Stored settings are
 * translated into analytics names, and a language change also updates the interface language in
 * the record. The capture tests walk through the states in which there is no epoch, including a
 * missing service and a poisoned lock, and show that recording does not throw.
 */
#include "analytics/task_events.hpp"

#include <gtest/gtest.h>

#include "analytics/analytics_service.hpp"
#include "analytics/event_pipeline.hpp"
#include "platform/headless/headless_platform.hpp"
#include "core/app.hpp"
#include "support/test_paths.hpp"

using namespace ardun;
using platform::headless::Folders;
using platform::headless::RecordingEvents;
using platform::headless::RecordingOpener;
using platform::headless::TestClock;

namespace {

class AnalyticsAppTest : public ::testing::Test {
 protected:
  AnalyticsAppTest()
      : folders_(tmp_.path() / "roaming", tmp_.path() / "local"),
        app_(platform::Platform{&folders_, &clock_, &opener_, &events_}, AppConfig{}) {}

  // Needs a managed service, since the pointer is used unchecked. The state is changed under its
  // lock, and passing no epoch gives the case of consent without an epoch.
  void enable(std::optional<std::string> epoch) {
    auto& s = *get_analytics_service(app_);
    auto g = s.state_lock.lock();
    s.record.enabled = true;
    s.record.epoch = std::move(epoch);
  }

  // The order of these members matters. The folders are built from the temporary directory, and
  // the app holds pointers to the platform objects, so it is declared last: built after them and
  // destroyed before them.
  ardun::testing::TempDir tmp_;
  Folders folders_;
  TestClock clock_;
  RecordingOpener opener_;
  RecordingEvents events_;
  App app_;
};

}  // namespace

// The window decides the surface, and quick-add is the only label here that does not give "main".
// An entry point is kept if it is one of the known words, whatever the window; "settings",
// "Shortcut" and an empty text are not, so they fall back to the default of the window.
TEST(MutationAnalytics, SurfaceAndEntryPointFromWindowAndOption) {
  struct Case {
    const char* window;
    std::optional<std::string> entry_point;
    const char* surface;
    const char* expected_entry;
  };
  const Case cases[] = {
      {"quick-add", std::nullopt, "quick_add", "quick_add"},
      {"main", std::nullopt, "main", "main_button"},
      {"analytics-sender", std::nullopt, "main", "main_button"},
      {"quick_add", std::nullopt, "main", "main_button"},  // the label is "quick-add", exactly
      {"main", "quick_add", "main", "quick_add"},
      {"main", "shortcut", "main", "shortcut"},
      {"main", "task_detail", "main", "task_detail"},
      {"quick-add", "main_button", "quick_add", "main_button"},
      {"main", "settings", "main", "main_button"},
      {"main", "Shortcut", "main", "main_button"},
      {"quick-add", "", "quick_add", "quick_add"},
  };
  for (const Case& c : cases) {
    auto a = mutation_analytics_for(c.window, c.entry_point, false, std::nullopt);
    EXPECT_EQ(a.surface, c.surface) << c.window << " " << c.entry_point.value_or("-");
    EXPECT_EQ(a.entry_point, c.expected_entry) << c.window << " " << c.entry_point.value_or("-");
    EXPECT_EQ(a.task_kind, "task");
  }
  // The third argument alone turns the kind from task into subtask.
  EXPECT_EQ(mutation_analytics_for("main", std::nullopt, true, std::nullopt).task_kind, "subtask");
}

// The text is compared byte for byte, so the member order is part of the stored form. A missing
// epoch is written as null and not left out.
TEST(MutationAnalytics, StoredFormHasEpochFirstAndSurfaceLast) {
  auto a = mutation_analytics_for("quick-add", std::nullopt, true, std::string("E1"));
  EXPECT_EQ(serialize_mutation_analytics(a),
            R"({"epoch":"E1","entry_point":"quick_add","task_kind":"subtask","surface":"quick_add"})");
  a.epoch.reset();
  EXPECT_EQ(serialize_mutation_analytics(a),
            R"({"epoch":null,"entry_point":"quick_add","task_kind":"subtask","surface":"quick_add"})");
}

// task_kind is set for each of these events and replaces a given value, as the edit row shows by
// turning "task" into "subtask". entry_point is added for create and complete events and likewise
// replaces the "stale" one; reopen, edit, move and delete go without it.
TEST(TaskEventParameters, EntryPointOnlyForCreateAndCompleteEvents) {
  // The entry point and kind differ from the defaults of the main window, main_button and task, so
  // a default slipping in would be noticed.
  auto a = mutation_analytics_for("main", std::string("shortcut"), true, std::string("E"));
  struct Case {
    const char* name;
    Json given;
    Json expected;
  };
  const Case cases[] = {
      {"adx_task_create_attempt", Json::object(), {{"entry_point", "shortcut"}, {"task_kind", "subtask"}}},
      {"adx_task_create_local",
       {{"save_mode", "queued"}},
       {{"entry_point", "shortcut"}, {"save_mode", "queued"}, {"task_kind", "subtask"}}},
      {"adx_task_create_failed",
       {{"error_code", "storage"}, {"entry_point", "stale"}},
       {{"entry_point", "shortcut"}, {"error_code", "storage"}, {"task_kind", "subtask"}}},
      {"adx_task_complete_local",
       {{"save_mode", "queued"}},
       {{"entry_point", "shortcut"}, {"save_mode", "queued"}, {"task_kind", "subtask"}}},
      {"adx_task_reopen_local", {{"save_mode", "queued"}}, {{"save_mode", "queued"}, {"task_kind", "subtask"}}},
      {"adx_task_edit_local",
       {{"change_kind", "due_date"}, {"save_mode", "queued"}, {"task_kind", "task"}},
       {{"change_kind", "due_date"}, {"save_mode", "queued"}, {"task_kind", "subtask"}}},
      {"adx_task_move_local",
       {{"move_kind", "reorder"}, {"save_mode", "queued"}},
       {{"move_kind", "reorder"}, {"save_mode", "queued"}, {"task_kind", "subtask"}}},
      {"adx_task_delete_local", {{"save_mode", "queued"}}, {{"save_mode", "queued"}, {"task_kind", "subtask"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(task_event_parameters(a, c.name, c.given), c.expected) << c.name;
}

// The left side is what the settings store holds, the right side what is reported. The
// vocabularies differ: "minimizeToTray" is reported as "tray", while a stored "tray" is not
// recognised. Keys and values are case sensitive, switches know just "true" and "false", and no
// value means no event.
TEST(SettingChangeEvent, OnlyKnownKeysAndStoredValues) {
  struct Case {
    const char* key;
    std::optional<std::string> value;
    std::optional<std::pair<std::string, std::string>> expected;
  };
  using P = std::pair<std::string, std::string>;
  const Case cases[] = {
      {"pellumoTheme", "dark", P{"theme", "dark"}},
      {"pellumoTheme", "system", P{"theme", "system"}},
      {"pellumoTheme", "light", P{"theme", "light"}},
      {"pellumoTheme", "Dark", std::nullopt},
      {"pellumoLanguage", "zh", P{"language", "zh"}},
      {"pellumoLanguage", "en", P{"language", "en"}},
      {"pellumoLanguage", "fr", std::nullopt},
      {"pellumoShowTaskCount", "true", P{"show_task_count", "on"}},
      {"pellumoShowTaskCount", "false", P{"show_task_count", "off"}},
      {"pellumoShowTaskCount", "1", std::nullopt},
      {"pellumoShowCompletedTasks", "true", P{"show_completed", "on"}},
      {"pellumoShowCompletedTasks", "false", P{"show_completed", "off"}},
      {"pellumoCloseButtonBehavior", "exit", P{"close_behavior", "exit"}},
      {"pellumoCloseButtonBehavior", "minimizeToTray", P{"close_behavior", "tray"}},
      {"pellumoCloseButtonBehavior", "tray", std::nullopt},
      {"pellumoLaunchMinimizedOnStart", "true", P{"minimize_on_launch", "on"}},
      {"pellumoLaunchMinimizedOnStart", "false", P{"minimize_on_launch", "off"}},
      {"pellumoTheme", std::nullopt, std::nullopt},
      {"pellumoAutostart", "true", std::nullopt},
      {"pellumotheme", "dark", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = setting_change_event(c.key, c.value);
    std::optional<P> as_pair;
    // Copied into strings so that the whole optional can be compared at once, which also covers
    // the rows that expect no event.
    if (got) as_pair = P{std::string(got->setting_name), std::string(got->setting_value)};
    EXPECT_EQ(as_pair, c.expected) << c.key << "=" << c.value.value_or("(none)");
  }
}

// Steps through the conditions one at a time: no service, consent off, consent without an epoch,
// and finally both present, which is the first state that yields an epoch.
TEST_F(AnalyticsAppTest, EpochIsCapturedOnlyWhileAnalyticsIsOnAndNotSuppressed) {
  // No service managed yet: analytics is off.
  EXPECT_EQ(capture_analytics_epoch(app_), std::nullopt);
  EXPECT_EQ(build_mutation_analytics(app_, "main", std::nullopt, false, false).epoch, std::nullopt);

  manage_analytics_service(app_);
  EXPECT_EQ(capture_analytics_epoch(app_), std::nullopt);  // consent starts off
  enable(std::nullopt);
  EXPECT_EQ(capture_analytics_epoch(app_), std::nullopt);  // enabled without an epoch
  enable(std::string("EPOCH1"));
  EXPECT_EQ(capture_analytics_epoch(app_), std::optional<std::string>("EPOCH1"));
  // This value keeps EPOCH1 and is used again after the lock is poisoned, so the tracking call at
  // the end really has an epoch to work with.
  auto a = build_mutation_analytics(app_, "quick-add", std::string("shortcut"), false, true);
  EXPECT_EQ(a.epoch, std::optional<std::string>("EPOCH1"));
  EXPECT_EQ(a.entry_point, "shortcut");
  // The fourth argument suppresses capture: the service is on and has an epoch, yet the result
  // carries none.
  EXPECT_EQ(build_mutation_analytics(app_, "main", std::nullopt, true, false).epoch, std::nullopt);

  // A poisoned state lock gives none.
  auto& s = *get_analytics_service(app_);
  // The exception leaves the block while the guard is held. Its destructor then marks the lock as
  // poisoned, which is why the throw has to come after locking.
  try {
    auto g = s.state_lock.lock();
    throw std::runtime_error("fails inside");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(capture_analytics_epoch(app_), std::nullopt);
  // Recording still never fails its caller.
  track_task_event(a, app_, "adx_task_create_local", Json{{"save_mode", "queued"}});
  track_setting_change(app_, "pellumoLanguage", std::string("zh"));
  // This and the two calls before it have no expectation of their own: an exception escaping from
  // one of them would fail the test. The empty parameters would not pass validation either.
  track_if_captured(app_, std::string("EPOCH1"), "adx_sync_finished", Json::object(), "main");
}

// The language is kept in the record apart from event tracking, so it has to be right before
// consent is given.
TEST_F(AnalyticsAppTest, LanguageChangeSetsTheInterfaceLanguageOnlyForItsOwnValues) {
  auto& s = manage_analytics_service(app_);
  EXPECT_EQ(s.record.ui_language, "en");
  track_setting_change(app_, "pellumoLanguage", std::string("zh"));
  EXPECT_EQ(s.record.ui_language, "zh");  // set even while analytics is off
  // Each pair is wrong in one way: an unknown language, a valid language under another key, and
  // wrong case. The language was set to "zh" before, so a wrongly accepted "en" would show.
  for (auto [key, value] : {std::pair{"pellumoLanguage", "fr"}, {"pellumoTheme", "en"}, {"pellumoLanguage", "EN"}})
    track_setting_change(app_, key, std::string(value));
  // A setting without a value must not send the language back to its default.
  track_setting_change(app_, "pellumoLanguage", std::nullopt);
  EXPECT_EQ(s.record.ui_language, "zh");
  // Going back to "en" shows that the earlier refusals were due to the keys and values, not to a
  // language that can be set just once.
  track_setting_change(app_, "pellumoLanguage", std::string("en"));
  EXPECT_EQ(s.record.ui_language, "en");
}

// Surfaces are spelled with an underscore, window labels with a hyphen, so the label "quick-add"
// has to be translated before it can serve as a surface.
TEST(AnalyticsSurface, ExactWordsOnly) {
  for (const char* ok : {"main", "tray", "system", "settings", "quick_add", "background"})
    EXPECT_TRUE(is_analytics_surface(ok)) << ok;
  for (const char* bad : {"quick-add", "Main", "", "main ", "window"}) EXPECT_FALSE(is_analytics_surface(bad)) << bad;
}
