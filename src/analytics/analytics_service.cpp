/*
 * Creates the analytics service with the clock's current time as its first foreground moment and
 * shares it through the application handle, where later callers look it up.
 */
#include "analytics/analytics_service.hpp"

#include "core/app.hpp"

namespace ardun {

AnalyticsRecord new_analytics_state(std::chrono::steady_clock::time_point now) {
  AnalyticsRecord r;
  r.last_foreground_at = now;
  return r;
}

AnalyticsService& manage_analytics_service(App& app) {
  auto service = std::make_shared<AnalyticsService>(app.platform().clock->monotonic_now());
  app.manage<AnalyticsService>(service);
  return *service;
}

AnalyticsService* get_analytics_service(App& app) { return app.try_state<AnalyticsService>(); }

}  // namespace ardun
