#pragma once
// What is known once the sender can take events: a first sight in this consent epoch, the
// launch of this run, the version against the one last observed, and whether a started
// update arrived.
#include <string>
#include <string_view>
#include <vector>

#include "analytics/analytics_service.hpp"
#include "common/json.hpp"

namespace ardun {

class App;

struct LifecycleEvent {
  std::string name;
  Json params;
};

// The decisions under the state lock: updates the record and lists the events, in order.
std::vector<LifecycleEvent> plan_lifecycle_events(AnalyticsRecord& record, std::string_view current_version);

// At every ready report: plans, saves the state (a failed save drops every event), then
// records the events on the "system" surface.
void track_lifecycle_events(App& app);

}  // namespace ardun
