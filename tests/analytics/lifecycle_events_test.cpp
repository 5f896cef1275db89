/*
 * Checks the events that a start of the program gives rise to: first sight, launch, a changed
 * version and the outcome of a pending update. The planner takes a record and the current version,
 * updates the record and returns the events, so its tests need no app. The tracker adds the
 * surroundings: it acts only with a ready sender, and events go out only after the record was
 * saved. Flags in the record stop a second report.
 */
#include "analytics/lifecycle_events.hpp"

#include <gtest/gtest.h>

#include "analytics/analytics_fixture.hpp"
#include "analytics/analytics_state.hpp"

using namespace ardun;
using ardun::testing::read_file;

namespace {

using Events = std::vector<std::pair<std::string, Json>>;

// Turns the planned events into plain pairs that can be compared with ==. The record is passed by
// reference because the planner's changes to it are part of what the tests check.
Events plan(AnalyticsRecord& r, std::string_view current) {
  Events out;
  for (auto& e : plan_lifecycle_events(r, current)) out.emplace_back(e.name, e.params);
  return out;
}

class LifecycleTest : public ardun::testing::AnalyticsFixture {};

}  // namespace

TEST_F(LifecycleTest, AFreshEpochReportsFirstSightLaunchAndBaselineOnceAndSavesEachTime) {
  // Loading comes first because it creates the epoch that the next line reads.
  load_analytics_state(record(), data_folder());
  ready_sender(*record().epoch);
  track_lifecycle_events(app_);
  // The order is fixed: first sight, launch, then version. The version event is a baseline because
  // a fresh record has no observed version to compare with.
  EXPECT_EQ(delivered_names(), (std::vector<std::string>{"adx_first_seen", "adx_app_launch", "adx_version_observed"}));
  auto events = delivered();
  EXPECT_EQ(events[0]["params"]["baseline_kind"], "unknown");
  EXPECT_EQ(events[1]["params"]["launch_mode"], "unknown");
  EXPECT_EQ(events[2]["params"]["previous_version"], "unknown");
  EXPECT_EQ(events[2]["params"]["transition"], "baseline");
  EXPECT_EQ(events[2]["params"]["surface"], "system");
  EXPECT_NE(read_file(state_file()).find(R"("first_seen":true,"observed_version":"0.1.60")"), std::string::npos);

  // Again in the same run: nothing to report, but the file is written again.
  std::filesystem::remove(state_file());
  track_lifecycle_events(app_);
  // Still the three scripts of the first call: the flags and the observed version left nothing to
  // plan.
  EXPECT_EQ(sender_.scripts().size(), 3u);
  EXPECT_TRUE(std::filesystem::exists(state_file()));
}

// Losing an event is accepted in exchange for not sending it twice: the flags are set before the
// save and stay set when it fails.
TEST_F(LifecycleTest, AFailedSaveDropsTheEventsButKeepsTheFlags) {
  load_analytics_state(record(), data_folder());
  ready_sender(*record().epoch);
  std::filesystem::create_directories(data_folder() / "analytics-state.next");
  track_lifecycle_events(app_);
  EXPECT_TRUE(sender_.scripts().empty());
  std::filesystem::remove_all(data_folder() / "analytics-state.next");
  // This save can succeed, yet nothing is sent, because the failed call already marked both events
  // as reported in memory.
  track_lifecycle_events(app_);
  EXPECT_TRUE(sender_.scripts().empty());  // first sight and launch are not repeated
  record().sender_ready = false;
  // Cleared so that a planner run would set it again. It stays false below, which shows that the
  // call returned before planning.
  record().first_seen = false;
  track_lifecycle_events(app_);  // an unready sender: nothing happens at all
  EXPECT_FALSE(record().first_seen);
}

// Versions are ordered as semantic versions, so 1.3.0-beta.1 comes before 1.3.0. Build metadata
// breaks a tie here: 1.3.0+7 to 1.3.0+8 is an upgrade, and 1.3.0+8 to plain 1.3.0 is a downgrade.
// A stored text that is no version cannot be ordered and gives "other".
TEST(LifecyclePlan, VersionTransitions) {
  struct Case {
    std::optional<std::string> observed;
    const char* current;
    std::optional<std::pair<std::string, std::string>> event;  // previous_version, transition
  };
  using P = std::pair<std::string, std::string>;
  const Case cases[] = {
      {std::nullopt, "1.3.0", P{"unknown", "baseline"}},
      {"1.2.0", "1.3.0", P{"1.2.0", "upgrade"}},
      {"1.3.0-beta.1", "1.3.0", P{"1.3.0-beta.1", "upgrade"}},
      {"2.0.0", "1.3.0", P{"2.0.0", "downgrade"}},
      {"1.3.0+7", "1.3.0+8", P{"1.3.0+7", "upgrade"}},  // build metadata decides last
      {"1.3.0+8", "1.3.0", P{"1.3.0+8", "downgrade"}},
      {"nonsense", "1.3.0", P{"nonsense", "other"}},
      {"1.3.0", "1.3.0", std::nullopt},
  };
  for (const Case& c : cases) {
    AnalyticsRecord r;
    // Marks first sight and launch as done, so that the version event is the only one that can
    // appear.
    r.first_seen = r.app_launch_sent = true;
    r.observed_version = c.observed;
    Events events = plan(r, c.current);
    // The current version is stored in every case, even after "nonsense", so a change is reported
    // once.
    EXPECT_EQ(r.observed_version, std::optional<std::string>(c.current));
    if (!c.event) {
      EXPECT_TRUE(events.empty()) << c.current;
      continue;
    }
    ASSERT_EQ(events.size(), 1u) << c.observed.value_or("-");
    EXPECT_EQ(events[0].first, "adx_version_observed");
    EXPECT_EQ(events[0].second, (Json{{"previous_version", c.event->first}, {"transition", c.event->second}}));
  }
}

// With target 1.3.0 and previous 1.2.0, running 1.3.0 verifies the update, 1.2.0 is the same
// version, 1.1.0 lies below the previous one and is a rollback, and 1.2.5 is merely different.
// When the previous version cannot be read, as with "junk", there is nothing to order against, so
// the reason is also a different version.
TEST(LifecyclePlan, APendingUpdateIsVerifiedOrExplainedOnceAndThenGone) {
  struct Case {
    PendingUpdate update;
    const char* current;
    const char* name;
    Json params;
  };
  const Case cases[] = {
      {{"1.3.0", "1.2.0"}, "1.3.0", "adx_update_verified",
       {{"previous_version", "1.2.0"}, {"target_version", "1.3.0"}, {"result", "success"}}},
      {{"1.3.0", "1.2.0"}, "1.2.0", "adx_update_unverified",
       {{"target_version", "1.3.0"}, {"observed_version", "1.2.0"}, {"reason", "same_version"}}},
      {{"1.3.0", "1.2.0"}, "1.1.0", "adx_update_unverified",
       {{"target_version", "1.3.0"}, {"observed_version", "1.1.0"}, {"reason", "rollback"}}},
      {{"1.3.0", "1.2.0"}, "1.2.5", "adx_update_unverified",
       {{"target_version", "1.3.0"}, {"observed_version", "1.2.5"}, {"reason", "different_version"}}},
      {{"1.3.0", "junk"}, "1.2.5", "adx_update_unverified",
       {{"target_version", "1.3.0"}, {"observed_version", "1.2.5"}, {"reason", "different_version"}}},
  };
  for (const Case& c : cases) {
    AnalyticsRecord r;
    r.first_seen = r.app_launch_sent = true;
    // Equal to the current version, so no version event joins the one about the update.
    r.observed_version = c.current;
    r.pending_update = c.update;
    Events events = plan(r, c.current);
    ASSERT_EQ(events.size(), 1u) << c.current;
    EXPECT_EQ(events[0].first, c.name);
    EXPECT_EQ(events[0].second, c.params);
    // Cleared whether or not the update was verified, so the next start does not report it again.
    EXPECT_FALSE(r.pending_update);
  }
  // Verified together with the upgrade it came with, in that order.
  AnalyticsRecord r;
  r.first_seen = r.app_launch_sent = true;
  r.observed_version = "1.2.0";
  r.pending_update = PendingUpdate{"1.3.0", "1.2.0"};
  Events events = plan(r, "1.3.0");
  // Here the observed version lags behind, so both rules fire: the move from 1.2.0 to 1.3.0 is
  // reported first, then the verified update.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].second["transition"], "upgrade");
  EXPECT_EQ(events[1].first, "adx_update_verified");
}
