#pragma once
// The one road of every analytics event, and the consent-epoch capture with which an
// operation ties its later result to the consent it began under. Nothing here ever fails
// or tells its caller.
#include <optional>
#include <string>
#include <string_view>

#include "analytics/analytics_service.hpp"
#include "common/json.hpp"

namespace ardun {

class App;

// Where an event arose: "main", "tray", "system", "settings", "quick_add", "background".
bool is_analytics_surface(std::string_view surface);

// A copy of the current consent epoch while analytics is enabled, else none (also when
// the service is missing or its lock is poisoned).
std::optional<std::string> capture_analytics_epoch(App& app);

// Validates the event, checks surface, consent and a passed epoch, adds the common
// properties, then hands it to a ready sender or queues it for a sender started at most
// 10 seconds ago (50 at most; past either bound the whole queue is dropped).
void track_analytics_event(App& app, const std::optional<std::string>& epoch, const std::string& name, Json params,
                           const std::string& surface);

// Records the event only when an epoch was captured; otherwise drops it.
void track_if_captured(App& app, const std::optional<std::string>& epoch, const std::string& name, Json params,
                       const std::string& surface);

// {"name":…,"params":{…}}, compact; params in ascending member order.
std::string serialize_analytics_event(const AnalyticsEvent& event);
// The script that hands one event to the sender page.
std::string sender_delivery_script(const AnalyticsEvent& event);

// Posts the event to the sender page while consent, readiness and its epoch still hold.
void deliver_to_sender(App& app, AnalyticsEvent event);

}  // namespace ardun
