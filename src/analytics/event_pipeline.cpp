#include "analytics/event_pipeline.hpp"

#include <array>

#include "analytics/analytics_service.hpp"

namespace ardun {

namespace {

constexpr std::array<std::string_view, 6> kSurfaces = {"main", "tray", "system", "settings", "quick_add", "background"};

}  // namespace

bool is_analytics_surface(std::string_view surface) {
  for (std::string_view s : kSurfaces)
    if (s == surface) return true;
  return false;
}

std::optional<std::string> capture_analytics_epoch(App& app) {
  AnalyticsService* service = get_analytics_service(app);
  if (!service) return std::nullopt;
  auto guard = service->state_lock.lock();
  if (!guard.ok()) return std::nullopt;
  if (!service->record.enabled || !service->record.epoch) return std::nullopt;
  return service->record.epoch;
}

void track_analytics_event(App& app, const std::optional<std::string>& epoch, const std::string& name, Json params,
                           const std::string& surface) {
  (void)name;
  (void)params;
  if (!is_analytics_surface(surface)) return;
  AnalyticsService* service = get_analytics_service(app);
  if (!service) return;
  auto guard = service->state_lock.lock();
  if (!guard.ok()) return;
  const AnalyticsRecord& r = service->record;
  if (!r.enabled || r.sender_failed) return;
  if (epoch && (!r.epoch || *r.epoch != *epoch)) return;
  // No sender web view exists in this build, so an event that passed consent is
  // dropped as for a sender that was never started.
}

void track_if_captured(App& app, const std::optional<std::string>& epoch, const std::string& name, Json params,
                       const std::string& surface) {
  if (!epoch) return;
  track_analytics_event(app, epoch, name, std::move(params), surface);
}

}  // namespace ardun
