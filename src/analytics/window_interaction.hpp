#pragma once
// Explicit user interactions count as foreground activity: they can open an activity
// session and report the app as active at once.
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace ardun {

class App;

inline constexpr const char* kAnalyticsSessionEvent = "ardun://analytics-session";
inline constexpr long long kActivitySessionGapSeconds = 1800;

// Whether the window with this label exists, is visible, is not minimised and is the one
// the user has in front of them. Every failed query is false.
bool observe_foreground_window(App& app, const std::string& window);

// The body of `analytics_interaction`: a known language word replaces the interface
// language, then the caller's window counts as an interaction.
Status analytics_interaction(App& app, std::string_view window, const std::string& language);

// Notes an interaction on a surface ("quick_add" means the quick-add window, anything
// else the main one); nothing changes unless that window is in front.
void record_window_interaction(App& app, const std::string& surface);

}  // namespace ardun
