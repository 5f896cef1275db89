/*
 * Turns repeated foreground checks into session, activation and active-time reports.
 * run_activity_tracker waits and ticks in a loop; each tick looks at the windows, lets
 * activity_tick update the shared record under state_lock, and sends what the returned TickOutcome
 * asks for once that lock is released. activity_tick gets the time as an argument and sends
 * nothing itself.
 */
#include "analytics/activity_tracker.hpp"

#include "analytics/event_pipeline.hpp"
#include "analytics/sender.hpp"
#include "analytics/window_interaction.hpp"
#include "core/app.hpp"

namespace ardun {

namespace {

constexpr std::uint64_t kCountedGapMs = 2000;
constexpr std::uint64_t kActivationMs = 10000;
constexpr std::uint64_t kFirstReportMs = 10000;
constexpr std::uint64_t kLaterReportMs = 60000;
constexpr std::uint64_t kReportCapMs = 60000;
constexpr auto kSessionGap = std::chrono::seconds(kActivitySessionGapSeconds);
constexpr auto kStaleSender = std::chrono::seconds(10);

}  // namespace

TickOutcome activity_tick(AnalyticsRecord& r, std::chrono::steady_clock::time_point now, bool foreground) {
  TickOutcome out;
  const std::uint64_t gap =
      now < r.last_tick_at
          ? 0
          : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - r.last_tick_at).count());
  // Updated even while disabled, so the first tick after enabling doesn't see the whole disabled
  // time as its gap.
  r.last_tick_at = now;
  if (!r.enabled) return out;
  if (foreground) {
    // Must be compared before last_foreground_at is overwritten below. Unreported
    // pending_active_ms survives the new session.
    if (now - r.last_foreground_at > kSessionGap) {
      r.app_active_sent = false;
      r.workspace_ready_sent = false;
      r.active_time_flushed = false;
      r.foreground_ms = 0;
      out.session_started = true;
    }
    r.last_foreground_at = now;
    // Time counts only between two foreground ticks close together: a 1500 ms gap adds 1500, a
    // 2500 ms gap adds nothing.
    if (r.in_foreground && gap <= kCountedGapMs) {
      r.foreground_ms += gap;
      r.pending_active_ms += gap;
    }
    if (!r.app_active_sent && r.foreground_ms >= kActivationMs) {
      r.app_active_sent = true;
      out.activated = true;
    }
  }
  const std::uint64_t pending = r.pending_active_ms;
  // Reports at 10 s pending, later at 60 s, and early on losing the foreground or after a long
  // gap.
  const bool report = (!r.active_time_flushed && pending >= kFirstReportMs) ||
                      (r.active_time_flushed && pending >= kLaterReportMs) || (r.in_foreground && !foreground) ||
                      gap > kCountedGapMs;
  if (report) {
    // Cleared whole, so time above the cap is dropped: 61000 pending reports 60000.
    r.pending_active_ms = 0;
    if (pending > 0) {
      r.active_time_flushed = true;
      out.active_ms = std::min(pending, kReportCapMs);
    }
  }
  r.in_foreground = foreground;
  if (!r.sender_ready && r.sender_started_at && now - *r.sender_started_at > kStaleSender) clear_pending_events(r);
  return out;
}

void run_activity_tracker_tick(App& app) {
  std::string window = "main";
  bool foreground = observe_foreground_window(app, "main");
  if (!foreground && observe_foreground_window(app, "quick-add")) {
    foreground = true;
    window = "quick-add";
  }
  AnalyticsService* service = get_analytics_service(app);
  if (!service) return;
  TickOutcome out;
  {
    // If the lock fails, this tick is skipped; its time shows up in the next tick's gap.
    auto guard = service->state_lock.lock();
    if (!guard.ok()) return;
    out = activity_tick(service->record, app.platform().clock->monotonic_now(), foreground);
  }
  const std::string surface = window == "quick-add" ? "quick_add" : "main";
  if (out.session_started && app.platform().events)
    (void)app.platform().events->emit_to("main", kAnalyticsSessionEvent, OrderedJson(nullptr));
  if (out.activated)
    track_analytics_event(app, std::nullopt, "adx_app_active", Json{{"activation_reason", "foreground_10s"}}, surface);
  if (out.active_ms) track_analytics_event(app, std::nullopt, "adx_active_time", Json{{"active_ms", *out.active_ms}}, surface);
}

void run_activity_tracker(App& app, bool stores_ready, const TickWait& wait) {
  if (stores_ready) {
    if (AnalyticsService* service = get_analytics_service(app)) {
      LockGuard guard = service->sender_lock.lock_ignoring_poison();
      (void)ensure_analytics_sender(app);
    }
  }
  for (;;) {
    wait();
    run_activity_tracker_tick(app);
  }
}

}  // namespace ardun
