/*
 * Turns the analytics record into the events due when the sender becomes ready, and records them.
 * Planning updates the record under the state lock, the record is saved, and the events go to the
 * pipeline after the lock is released. The flags and versions changed while planning keep a later
 * ready report from planning the same events again.
 */
#include "analytics/lifecycle_events.hpp"

#include "analytics/analytics_state.hpp"
#include "analytics/event_pipeline.hpp"
#include "common/semver.hpp"
#include "core/app.hpp"

namespace ardun {

namespace {

// From 1.2.0, a current 1.3.0 is an upgrade and 1.1.0 a downgrade. Versions that compare equal or
// fail to parse fall through to the last line.
std::string transition_of(const std::string& previous, std::string_view current) {
  auto p = semver::parse_version(previous);
  auto c = semver::parse_version(current);
  if (p && c) {
    const int order = semver::compare_with_build(*c, *p);
    if (order > 0) return "upgrade";
    if (order < 0) return "downgrade";
  }
  return previous == "unknown" ? "baseline" : "other";
}

std::string unverified_reason(const std::string& previous, std::string_view current) {
  if (previous == current) return "same_version";
  auto p = semver::parse_version(previous);
  auto c = semver::parse_version(current);
  if (p && c && semver::compare_with_build(*c, *p) < 0) return "rollback";
  return "different_version";
}

}  // namespace

std::vector<LifecycleEvent> plan_lifecycle_events(AnalyticsRecord& r, std::string_view current) {
  std::vector<LifecycleEvent> events;
  if (!r.first_seen) {
    r.first_seen = true;
    events.push_back({"adx_first_seen", Json{{"baseline_kind", r.install_kind}}});
  }
  if (!r.app_launch_sent) {
    r.app_launch_sent = true;
    events.push_back({"adx_app_launch", Json{{"launch_mode", "unknown"}}});
  }
  if (!r.observed_version || *r.observed_version != current) {
    const std::string previous = r.observed_version.value_or("unknown");
    events.push_back({"adx_version_observed",
                      Json{{"previous_version", previous}, {"transition", transition_of(previous, current)}}});
    r.observed_version = std::string(current);
  }
  // The exchange empties the record's pending update whatever the outcome, so one started update
  // gets one verdict.
  if (std::optional<PendingUpdate> update = std::exchange(r.pending_update, std::nullopt)) {
    if (update->target == current) {
      events.push_back({"adx_update_verified", Json{{"previous_version", update->previous},
                                                    {"target_version", update->target},
                                                    {"result", "success"}}});
    } else {
      events.push_back({"adx_update_unverified", Json{{"target_version", update->target},
                                                      {"observed_version", std::string(current)},
                                                      {"reason", unverified_reason(update->previous, current)}}});
    }
  }
  return events;
}

void track_lifecycle_events(App& app) {
  AnalyticsService* service = get_analytics_service(app);
  if (!service) return;
  std::vector<LifecycleEvent> events;
  {
    auto guard = service->state_lock.lock();
    if (!guard.ok()) return;
    AnalyticsRecord& r = service->record;
    if (!r.enabled || !r.sender_ready) return;
    events = plan_lifecycle_events(r, app.config().version);
    if (!save_analytics_state(r).ok()) return;
  }
  for (LifecycleEvent& e : events) track_analytics_event(app, std::nullopt, e.name, std::move(e.params), "system");
}

}  // namespace ardun
