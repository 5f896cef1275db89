#pragma once
// The one road of every analytics event, and the consent-epoch capture with which an
// operation ties its later result to the consent it began under. Nothing here ever fails
// or tells its caller.
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace ardun {

class App;

// Where an event arose: "main", "tray", "system", "settings", "quick_add", "background".
bool is_analytics_surface(std::string_view surface);

// A copy of the current consent epoch while analytics is enabled, else none (also when
// the service is missing or its lock is poisoned).
std::optional<std::string> capture_analytics_epoch(App& app);

// Records one event under the current consent; a passed epoch must still be current.
void track_analytics_event(App& app, const std::optional<std::string>& epoch, const std::string& name, Json params,
                           const std::string& surface);

// Records the event only when an epoch was captured; otherwise drops it.
void track_if_captured(App& app, const std::optional<std::string>& epoch, const std::string& name, Json params,
                       const std::string& surface);

}  // namespace ardun
