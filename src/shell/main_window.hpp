#pragma once
// The window "main": bring it back, hide it to the tray, hide it when it is minimised,
// and bring it back for a second launch.
#include <string>
#include <vector>

#include "common/result.hpp"
#include "platform/platform.hpp"
#include "core/app.hpp"

namespace ardun {

inline constexpr const char* kMainWindowLabel = "main";
inline constexpr const char* kQuickAddWindowLabel = "quick-add";
inline constexpr const char* kMainWindowMissingText = "未找到 main 窗口";

// Skip-taskbar off, unminimise, show, focus; the first failure ends it.
Status show_main_window(App& app);
// Skip-taskbar on, hide; the first failure ends it.
Status hide_main_window(App& app);

// The window-event hook: a resize of "main" that leaves it minimised hides it to the
// tray, when there is a tray to bring it back from.
void on_main_window_event(App& app, const std::string& label, platform::WindowEvent event);

// A second launch's hand-over: its arguments and folder are not used.
void on_second_instance(App& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace ardun
