/*
 * Builds the tray icon with its menu and turns clicks on either into window calls, page events or
 * an exit request. build_tray creates the items, stores their handles as managed state and
 * installs two callbacks that lead to the event functions below. A later language change reaches
 * relabel_tray_menu, which finds the items again through those stored handles.
 */
#include "shell/tray.hpp"

#include <memory>

#include "common/json.hpp"
#include "shell/main_window.hpp"
#include "sync_engine/app_preferences.hpp"

namespace ardun {

TrayLabels tray_labels_for(const std::string& language) {
  if (language == "zh") return {"新增任务", "进入主页", "关闭应用"};
  return {"New task", "Open home", "Quit"};
}

Status build_tray(App& app, const platform::AppIcon& icon, const std::optional<std::string>& language) {
  platform::TrayHost& tray = *app.platform().tray;
  platform::AppIcon image = icon;
  TrayLabels labels = tray_labels_for(language.value_or("en"));

  ARDUN_ASSIGN(auto new_task, tray.create_item("tray-new-task", labels.new_task));
  ARDUN_ASSIGN(auto open_home, tray.create_item("tray-open-home", labels.open_home));
  ARDUN_ASSIGN(auto quit, tray.create_item("tray-quit", labels.quit));
  ARDUN_ASSIGN(auto separator, tray.create_separator());
  // Menu order differs from creation order: the separator sits between the two task entries and
  // quit.
  std::vector<platform::TrayItemHandle> menu{new_task, open_home, separator, quit};
  ARDUN_TRY(tray.create_menu(menu));

  if (!app.try_state<TrayMenuItems>())
    app.manage(std::make_shared<TrayMenuItems>(TrayMenuItems{new_task, open_home, quit}));
  // Registering relabel_tray_menu as the hook lets a language change update the tray without its
  // caller knowing about it.
  if (!app.try_state<LanguageChangeHook>())
    app.manage(std::make_shared<LanguageChangeHook>(LanguageChangeHook{&relabel_tray_menu}));

  // Both callbacks keep this bare pointer, so the App must outlive the icon.
  App* handle = &app;
  platform::TrayIconRequest spec;
  spec.id = "main-tray";
  spec.tooltip = "Ardun";
  spec.icon = std::move(image);
  spec.menu = std::move(menu);
  // A left click is left to on_tray_icon_event, which shows the window instead of the menu.
  spec.menu_on_left_click = false;
  spec.on_menu = [handle](const std::string& id) { on_tray_menu_event(*handle, id); };
  spec.on_icon = [handle](const platform::TrayIconEvent& e) { on_tray_icon_event(*handle, e); };
  return tray.create_icon(std::move(spec));
}

// Open home shows the window before emitting its event, while new task only emits. An unknown id
// does nothing.
void on_tray_menu_event(App& app, const std::string& item_id) {
  if (item_id == "tray-quit") {
    app.platform().loop->request_exit(0);
  } else if (item_id == "tray-open-home") {
    (void)show_main_window(app);
    (void)app.platform().events->emit_to(kMainWindowLabel, kTrayOpenHomeEvent, OrderedJson());
  } else if (item_id == "tray-new-task") {
    (void)app.platform().events->emit_to(kMainWindowLabel, kTrayNewTaskEvent, OrderedJson());
  }
}

void on_tray_icon_event(App& app, const platform::TrayIconEvent& event) {
  using Kind = platform::TrayIconEvent::Kind;
  if (event.button != platform::MouseButton::left) return;
  // A click counts on release only, so the press that precedes it has no effect.
  bool left_release = event.kind == Kind::click && event.released;
  if (left_release || event.kind == Kind::double_click) (void)show_main_window(app);
}

Status relabel_tray_menu(App& app, const std::string& language) {
  TrayMenuItems* items = app.try_state<TrayMenuItems>();
  if (!items) return {};
  TrayLabels labels = tray_labels_for(language);
  platform::TrayHost& tray = *app.platform().tray;
  ARDUN_TRY(tray.set_item_text(items->new_task, labels.new_task));
  ARDUN_TRY(tray.set_item_text(items->open_home, labels.open_home));
  ARDUN_TRY(tray.set_item_text(items->quit, labels.quit));
  return {};
}

}  // namespace ardun
