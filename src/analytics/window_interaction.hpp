#pragma once
// Explicit user interactions count as foreground activity: they can open an activity
// session and report the app as active at once.
#include <string>

namespace ardun {

class App;

inline constexpr const char* kAnalyticsSessionEvent = "ardun://analytics-session";
inline constexpr long long kActivitySessionGapSeconds = 1800;

// Whether the window with this label is the one the user has in front of them.
bool observe_foreground_window(App& app, const std::string& window);

// Notes an interaction on a surface ("quick_add" means the quick-add window, anything
// else the main one); nothing changes unless that window is in front.
void record_window_interaction(App& app, const std::string& surface);

}  // namespace ardun
