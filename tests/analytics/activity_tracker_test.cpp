#include "analytics/activity_tracker.hpp"

#include <gtest/gtest.h>

using namespace ardun;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// A record with consent at `start`, as the service is made at launch.
struct Ticker {
  AnalyticsRecord r = new_analytics_state(Clock::time_point{} + 100h);
  Clock::time_point now = Clock::time_point{} + 100h;
  Ticker() { r.enabled = true; }
  TickOutcome tick(bool foreground, std::chrono::milliseconds step = 1000ms) {
    now += step;
    return activity_tick(r, now, foreground);
  }
};

}  // namespace

TEST(ActivityTick, ActivationAtTheEleventhTickThenReportsOfTenAndSixtySeconds) {
  Ticker t;
  std::vector<int> activated_at;
  std::vector<std::pair<int, std::uint64_t>> reports;
  for (int i = 1; i <= 80; ++i) {
    TickOutcome out = t.tick(true);
    EXPECT_FALSE(out.session_started);
    if (out.activated) activated_at.push_back(i);
    if (out.active_ms) reports.emplace_back(i, *out.active_ms);
  }
  // The first tick in front adds nothing; ten counted seconds later comes the activation.
  EXPECT_EQ(activated_at, std::vector<int>{11});
  EXPECT_EQ(reports, (std::vector<std::pair<int, std::uint64_t>>{{11, 10000}, {71, 60000}}));
  // Leaving the foreground reports what is pending, below ten seconds too.
  TickOutcome out = t.tick(false);
  ASSERT_TRUE(out.active_ms);
  EXPECT_EQ(*out.active_ms, 9000u);
  EXPECT_FALSE(t.r.in_foreground);
  EXPECT_FALSE(t.tick(false).active_ms);
}

TEST(ActivityTick, AGapAboveTwoSecondsCountsNothingAndForcesAReport) {
  Ticker t;
  for (int i = 0; i < 5; ++i) t.tick(true);  // 4 s counted
  TickOutcome out = t.tick(true, 5000ms);
  ASSERT_TRUE(out.active_ms);
  EXPECT_EQ(*out.active_ms, 4000u);
  EXPECT_EQ(t.r.foreground_ms, 4000u);
  out = t.tick(true, 2000ms);  // exactly 2 s still counts
  EXPECT_FALSE(out.active_ms);
  EXPECT_EQ(t.r.pending_active_ms, 2000u);
  // The first report pending reaches 10 s; a tick may carry it past 60 s, the rest is lost.
  t.r.active_time_flushed = true;
  t.r.pending_active_ms = 59000;
  out = t.tick(true, 1900ms);
  ASSERT_TRUE(out.active_ms);
  EXPECT_EQ(*out.active_ms, 60000u);
  EXPECT_EQ(t.r.pending_active_ms, 0u);
}

TEST(ActivityTick, ANewSessionOnlyAfterMoreThanHalfAnHourAway) {
  Ticker t;
  t.tick(true);
  t.r.app_active_sent = t.r.workspace_ready_sent = t.r.active_time_flushed = true;
  t.r.foreground_ms = 5000;
  const auto last = t.r.last_foreground_at;
  t.tick(false);
  t.now = last + 1800s - 1000ms;
  EXPECT_FALSE(t.tick(true).session_started);  // exactly 1800 s: the same session
  EXPECT_TRUE(t.r.app_active_sent);
  t.now = t.r.last_foreground_at + 1800s;
  TickOutcome out = t.tick(true, 1ms);
  EXPECT_TRUE(out.session_started);
  EXPECT_FALSE(t.r.app_active_sent || t.r.workspace_ready_sent || t.r.active_time_flushed);
  EXPECT_EQ(t.r.foreground_ms, 0u);
}

TEST(ActivityTick, ConsentOffMovesOnlyTheTickClock) {
  Ticker t;
  t.r.enabled = false;
  const AnalyticsRecord before = t.r;
  for (int i = 0; i < 20; ++i) {
    TickOutcome out = t.tick(true);
    EXPECT_FALSE(out.activated || out.session_started || out.active_ms);
  }
  EXPECT_EQ(t.r.last_tick_at, t.now);
  EXPECT_EQ(t.r.last_foreground_at, before.last_foreground_at);
  EXPECT_EQ(t.r.foreground_ms, 0u);
  EXPECT_FALSE(t.r.in_foreground);
}

TEST(ActivityTick, AStaleUnreadySendersQueueIsDropped) {
  Ticker t;
  t.r.sender_started_at = t.now;
  t.r.pending_events.push_back(AnalyticsEvent{"E", "adx_app_launch", Json::object()});
  for (int i = 0; i < 10; ++i) t.tick(false);  // exactly 10 s: kept
  EXPECT_EQ(t.r.pending_events.size(), 1u);
  t.tick(false, 1ms);
  EXPECT_TRUE(t.r.pending_events.empty());
}
