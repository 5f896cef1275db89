/*
 * Turns an explicit user action into foreground activity on the analytics record. The action
 * counts only while its window is in front; the record is then updated under state_lock, which
 * settles whether a new session starts and whether the app was already reported active. Both
 * answers leave the lock as plain flags, and the session notice and the adx_app_active event
 * follow from them.
 */
#include "analytics/window_interaction.hpp"

#include <chrono>

#include "analytics/analytics_service.hpp"
#include "analytics/event_pipeline.hpp"
#include "core/app.hpp"

namespace ardun {

bool observe_foreground_window(App& app, const std::string& window) {
  auto* foreground = app.platform().foreground;
  return foreground && foreground->is_foreground(window);
}

void record_window_interaction(App& app, const std::string& surface) {
  const std::string window = surface == "quick_add" ? "quick-add" : "main";
  if (!observe_foreground_window(app, window)) return;
  AnalyticsService* service = get_analytics_service(app);
  if (!service) return;

  bool new_session = false;
  bool active_sent_before = false;
  {
    auto guard = service->state_lock.lock();
    if (!guard.ok()) return;
    AnalyticsRecord& r = service->record;
    if (!r.enabled) return;
    const auto now = app.platform().clock->monotonic_now();
    // Strictly more than 1800 seconds: a gap of exactly 1800 continues the session, 1801 starts a
    // new one and clears the sent marks.
    if (now - r.last_foreground_at > std::chrono::seconds(kActivitySessionGapSeconds)) {
      new_session = true;
      r.app_active_sent = false;
      r.workspace_ready_sent = false;
      r.active_time_flushed = false;
      r.foreground_ms = 0;
    }
    r.last_foreground_at = now;
    r.in_foreground = true;
    // Read before it is set, in the same locked block, so that of two calls at once just one sends
    // the event.
    active_sent_before = r.app_active_sent;
    r.app_active_sent = true;
  }
  // Sends and records run without the state lock.
  if (new_session && app.platform().events)
    (void)app.platform().events->emit_to("main", kAnalyticsSessionEvent, Json(nullptr));
  if (!active_sent_before) {
    Json params = Json::object();
    params["activation_reason"] = "interaction";
    track_analytics_event(app, std::nullopt, "adx_app_active", std::move(params), surface);
  }
}

}  // namespace ardun
