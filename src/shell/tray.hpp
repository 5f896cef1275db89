#pragma once
// The tray icon and its three-item menu, labelled in the interface language.
#include <optional>
#include <string>

#include "common/result.hpp"
#include "platform/platform.hpp"
#include "core/app.hpp"

namespace ardun {

inline constexpr const char* kTrayNewTaskEvent = "pellumo://tray-new-task";
inline constexpr const char* kTrayOpenHomeEvent = "pellumo://tray-open-home";

// Handles of the three text items, registered when the tray is built.
struct TrayMenuItems {
  platform::TrayItemHandle new_task = 0;
  platform::TrayItemHandle open_home = 0;
  platform::TrayItemHandle quit = 0;
};

struct TrayLabels {
  const char* new_task;
  const char* open_home;
  const char* quit;
};

// Chinese exactly for "zh"; English for anything else.
TrayLabels tray_labels_for(const std::string& language);

// `language` is the stored interface language (none counts as "en").
Status build_tray(App& app, const platform::AppIcon& icon, const std::optional<std::string>& language);

void on_tray_menu_event(App& app, const std::string& item_id);
void on_tray_icon_event(App& app, const platform::TrayIconEvent& event);

// Sets the three labels for `language`; without a tray it succeeds and does nothing.
Status relabel_tray_menu(App& app, const std::string& language);

}  // namespace ardun
