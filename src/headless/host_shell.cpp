/*
 * Connects the application's shell to simulated windows and a simulated tray, and lets host
 * requests read them or act on them as a user would. Setup installs the listeners, creates the
 * configured windows and then runs the application's setup hook. Later requests are matched
 * against a list of names, carried out by one function that returns a value or an error, and
 * written as a single host line. Actions that have nothing to tell answer null.
 */
#include "headless/host_shell.hpp"

#include "headless/host_setup.hpp"
#include "shell/autostart.hpp"
#include "shell/generated_context.hpp"
#include "shell/main_window.hpp"
#include "shell/setup.hpp"

namespace ardun::headless {

Status setup_shell(App& app, HostServices& services) {
  app.manage(std::make_shared<AutostartPlugin>());
  // Every window holds a web view that hears events.
  platform::headless::RecordingEvents* events = &services.events;
  // Both hooks are installed before the first window is created below, so that creating it already
  // updates the views that hear events. They hold plain pointers, so the services and the
  // application must outlive the windows' use of them.
  services.windows.set_windows_listener([events](std::vector<std::string> labels) { events->set_views(std::move(labels)); });
  App* handle = &app;
  services.windows.set_event_handler(
      [handle](const std::string& label, platform::WindowEvent e) { on_main_window_event(*handle, label, e); });
  ARDUN_ASSIGN(auto context, build_generated_context());
  for (const WindowConfig& w : context.windows) {
    platform::headless::WindowRecord record;
    record.label = w.label;
    record.url = w.url;
    record.title = w.title;
    record.width = w.width;
    record.height = w.height;
    // The first window that cannot be created ends the setup with its error, and the setup hook
    // does not run.
    ARDUN_TRY(services.windows.create(record));
  }
  HostServices* s = &services;
  // The hook calls back with whether the stores are ready, and the host's own tracker starts from
  // there.
  return setup_app(app, [&app, s](bool stores_ready) { start_host_tracker(app, *s, stores_ready); });
}

static Json window_json(const platform::headless::WindowRecord& w) {
  return Json{{"label", w.label},   {"url", w.url},           {"visible", w.visible}, {"minimized", w.minimized},
              {"skip_taskbar", w.skip_taskbar}, {"focused", w.focused}, {"width", w.width}, {"height", w.height}};
}

static Result<std::string> text_field(const Json& m, const char* key) {
  auto it = m.find(key);
  if (it == m.end() || !it->is_string()) return err(std::string("`") + key + "` must be a string");
  return it->get<std::string>();
}

// Accepts whole numbers from 1 to 100000. The range is checked as long long before the cast to
// int: 4294967297 is refused here, while a 32-bit int would have turned it into 1. A value such as
// 800.0 is refused too, being a floating-point number.
static Result<int> size_field(const Json& m, const char* key) {
  auto it = m.find(key);
  if (it == m.end() || !it->is_number_integer() || it->get<long long>() <= 0 || it->get<long long>() > 100000)
    return err(std::string("`") + key + "` must be a positive integer");
  return static_cast<int>(it->get<long long>());
}

// Only `kind` is required. {"kind":"click"} alone gives a click with the left button, already
// released.
static Result<platform::TrayIconEvent> tray_event(const Json& m) {
  using Kind = platform::TrayIconEvent::Kind;
  platform::TrayIconEvent e;
  ARDUN_ASSIGN(std::string kind, text_field(m, "kind"));
  static const std::pair<const char*, Kind> kinds[] = {{"click", Kind::click}, {"double_click", Kind::double_click},
                                                       {"enter", Kind::enter}, {"move", Kind::move},
                                                       {"leave", Kind::leave}};
  // A separate flag is needed because e.kind holds some value from the start, so it cannot show
  // whether a name matched.
  bool found = false;
  for (auto [name, k] : kinds)
    if (kind == name) e.kind = k, found = true;
  if (!found) return err("unknown tray icon event `" + kind + "`");
  std::string button = m.value("button", "left");
  if (button == "left") e.button = platform::MouseButton::left;
  else if (button == "right") e.button = platform::MouseButton::right;
  else if (button == "middle") e.button = platform::MouseButton::middle;
  else return err("unknown mouse button `" + button + "`");
  auto released = m.find("released");
  if (released != m.end() && !released->is_boolean()) return err("`released` must be a boolean");
  // Missing counts as true; the type was checked above, so get<bool>() does not throw.
  e.released = released == m.end() || released->get<bool>();
  return e;
}

// Expects an `op` that shell_host_request() has already found in its list. Fields are read before
// the action is taken, so a request with a missing field changes nothing.
static Result<Json> serve(HostServices& s, const std::string& op, const Json& m) {
  if (op == "windows") {
    Json list = Json::array();
    for (const auto& w : s.windows.windows()) list.push_back(window_json(w));
    return list;
  }
  if (op == "tray") {
    Json menu = Json::array();
    for (const auto& item : s.tray.menu())
      menu.push_back(Json{{"id", item.id}, {"text", item.text}, {"separator", item.separator}});
    // Stays null when the tray has no icon, so the key is present in the answer either way.
    Json icon;
    if (auto i = s.tray.icon()) icon = Json{{"id", i->id}, {"tooltip", i->tooltip}};
    return Json{{"icon", icon}, {"menu", menu}, {"menu_opened", s.tray.menu_opened_count()}};
  }
  if (op == "minimize") {
    ARDUN_ASSIGN(std::string label, text_field(m, "window"));
    ARDUN_TRY(s.windows.user_minimize(label));
    return Json();
  }
  if (op == "resize") {
    ARDUN_ASSIGN(std::string label, text_field(m, "window"));
    ARDUN_ASSIGN(int width, size_field(m, "width"));
    ARDUN_ASSIGN(int height, size_field(m, "height"));
    ARDUN_TRY(s.windows.user_resize(label, width, height));
    return Json();
  }
  if (op == "create_window") {
    platform::headless::WindowRecord record;
    ARDUN_ASSIGN(record.label, text_field(m, "label"));
    // A window created without `url` opens index.html.
    record.url = m.value("url", "index.html");
    ARDUN_TRY(s.windows.create(record));
    return Json();
  }
  if (op == "close_window") {
    ARDUN_ASSIGN(std::string label, text_field(m, "label"));
    ARDUN_TRY(s.windows.close(label));
    return Json();
  }
  if (op == "tray_menu") {
    ARDUN_ASSIGN(std::string item, text_field(m, "item"));
    ARDUN_TRY(s.tray.choose_item(item));
    return Json();
  }
  // What is left is "tray_icon", with no test of its own. A name added to the list in
  // shell_host_request() needs a branch above, or it would be read as an icon event.
  ARDUN_ASSIGN(auto event, tray_event(m));
  ARDUN_TRY(s.tray.icon_event(event));
  return Json();
}

bool shell_host_request(App&, HostServices& services, HostOutput& out, const Json& id, const std::string& op,
                        const Json& message) {
  static const char* const ops[] = {"windows",      "tray",      "minimize",  "resize",
                                    "create_window", "close_window", "tray_menu", "tray_icon"};
  bool known = false;
  // Unlisted names return false with nothing written, so the caller can try other handlers with
  // the same id. From here on the request is answered exactly once, with a value or an error, and
  // the result is true in both cases.
  for (const char* o : ops) known = known || op == o;
  if (!known) return false;
  auto value = serve(services, op, message);
  if (value.ok()) out.host(id, *value);
  else out.host_error(id, value.error());
  return true;
}

}  // namespace ardun::headless
