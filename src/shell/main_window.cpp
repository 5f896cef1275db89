/*
 * Moves "main" between the screen and the tray. Showing and hiding are mirrored sequences over the
 * window host, and the event hooks build on the same steps but drop any failure, having no caller
 * to report to.
 */
#include "shell/main_window.hpp"

#include "shell/tray.hpp"

namespace ardun {

Status show_main_window(App& app) {
  platform::WindowHost& w = *app.platform().windows;
  if (!w.exists(kMainWindowLabel)) return err(kMainWindowMissingText);
  ARDUN_TRY(w.set_skip_taskbar(kMainWindowLabel, false));
  ARDUN_TRY(w.unminimize(kMainWindowLabel));
  ARDUN_TRY(w.show(kMainWindowLabel));
  ARDUN_TRY(w.set_focus(kMainWindowLabel));
  return {};
}

Status hide_main_window(App& app) {
  platform::WindowHost& w = *app.platform().windows;
  if (!w.exists(kMainWindowLabel)) return err(kMainWindowMissingText);
  // Comes before the hide, so a failure here leaves the window visible.
  ARDUN_TRY(w.set_skip_taskbar(kMainWindowLabel, true));
  ARDUN_TRY(w.hide(kMainWindowLabel));
  return {};
}

void on_main_window_event(App& app, const std::string& label, platform::WindowEvent event) {
  if (label != kMainWindowLabel || event != platform::WindowEvent::resized) return;
  // Without a tray a hidden window could only come back through a second launch.
  if (!app.try_state<TrayMenuItems>()) return;
  platform::WindowHost& w = *app.platform().windows;
  auto minimized = w.is_minimized(label);
  // A failed query counts as not minimised, and the window stays as it is.
  if (!minimized.ok() || !*minimized) return;
  (void)w.set_skip_taskbar(label, true);
  (void)w.hide(label);
}

void on_second_instance(App& app, const std::vector<std::string>&, const std::string&) {
  (void)show_main_window(app);
}

}  // namespace ardun
