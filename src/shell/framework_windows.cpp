/*
 * Serves the few framework commands that pages may use: the application version, and creating,
 * showing, hiding, focusing and closing "quick-add". A command is first matched by name, then its
 * window label is checked, and then the window host is called. A name that is not served yields no
 * answer, which invoke_command turns into its own error text. Addresses for a new window pass
 * through app_page_path.
 */
#include "shell/framework_windows.hpp"

#include <cmath>

#include "shell/dispatcher.hpp"
#include "shell/permissions.hpp"

namespace ardun::commands {

namespace {

constexpr std::size_t kMaxUrlBytes = 2048;
constexpr double kMaxWindowSize = 100000;
constexpr const char* kDefaultTitle = "Ardun";

// Window operations return no data, so success becomes an empty JSON value.
Answer null_or(Status s) {
  if (!s.ok()) return std::move(s).take_error();
  return OrderedJson();
}

// The window a command acts on: its `label`, or the calling window. Only "quick-add" is
// managed through these commands; "main" is shown and hidden by the application's own
// sequences, and other web views are not the page's to touch.
Result<std::string> target_window(const Invocation& inv) {
  ARDUN_ASSIGN(auto label, read_optional_string_argument(inv, "label"));
  if (!label) {
    ARDUN_ASSIGN(std::string caller, calling_window(inv));
    label = std::move(caller);
  }
  // The label is compared after the fallback, so a call from "main" without a label is refused
  // rather than applied to "main".
  if (*label != kQuickAddWindow)
    return err("command `" + inv.name + "` cannot act on window `" + *label + "`; only `quick-add` can be managed");
  return *label;
}

// Returns 0 for a missing or null size. A given size is at least 1, so the two cannot be confused.
Result<int> read_size(const Invocation& options, const std::string& key) {
  auto it = options.args.find(key);
  if (it == options.args.end() || it->is_null()) return 0;
  if (!it->is_number())
    return err(invalid_args_text(key, options.name,
                                 "invalid type: " + describe_json_value(*it) + ", expected a size in pixels"));
  double v = it->get<double>();
  // The range is checked before rounding: 0.6 is refused although it would round to 1, while 480.5
  // becomes 481. The negated form also refuses NaN, and the upper bound keeps the result within
  // int.
  if (!(v >= 1 && v <= kMaxWindowSize))
    return err(invalid_args_text(key, options.name, "invalid value: " + it->dump() + ", expected a size in pixels"));
  return static_cast<int>(std::lround(v));
}

// Nothing is created until all options have been read, so a bad one leaves no half-made window
// behind.
Answer create_window(App& app, const Invocation& inv) {
  ARDUN_ASSIGN(Json options_value, read_any_argument(inv, "options"));
  if (!options_value.is_object())
    return err(invalid_args_text("options", inv.name,
                                 "invalid type: " + describe_json_value(options_value) + ", expected an object"));
  // The options are read with the same readers, so their errors name the command.
  Invocation options{inv.name, std::move(options_value), inv.window, inv.from_window};

  platform::WindowRequest request;
  ARDUN_ASSIGN(request.label, read_string_argument(options, "label"));
  if (request.label != kQuickAddWindow)
    return err("window `" + request.label + "` cannot be created from a page; only `quick-add` can");
  ARDUN_ASSIGN(auto url, read_optional_string_argument(options, "url"));
  // A missing address is treated as an empty one, which leads to "index.html".
  ARDUN_ASSIGN(request.url, app_page_path(url.value_or("")));
  ARDUN_ASSIGN(auto title, read_optional_string_argument(options, "title"));
  request.title = title.value_or(kDefaultTitle);
  ARDUN_ASSIGN(request.width, read_size(options, "width"));
  ARDUN_ASSIGN(request.height, read_size(options, "height"));
  ARDUN_ASSIGN(auto visible, read_optional_bool_argument(options, "visible"));
  request.visible = visible.value_or(true);
  return null_or(app.platform().windows->create_window(request));
}

}  // namespace

// For example, "/add.html?x=1" gives "add.html?x=1", and "?x=1" gives "index.html?x=1". The query
// and fragment are kept but take no part in the route checks.
Result<std::string> app_page_path(const std::string& url) {
  auto refuse = [&] { return err("invalid url `" + url + "`: only the application's own pages can be shown"); };
  if (url.size() > kMaxUrlBytes) return err("invalid url: longer than " + std::to_string(kMaxUrlBytes) + " bytes");
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7f || c == '\\') return refuse();
  // "//host/..." names another host; a single leading "/" is the origin's root.
  if (url.starts_with("//")) return refuse();
  std::string path = url.starts_with("/") ? url.substr(1) : url;
  std::string::size_type end = path.find_first_of("?#");
  // Views into path, so it must not be used after the insert below changes that string.
  std::string_view route(path.data(), end == std::string::npos ? path.size() : end);
  // A scheme ("https:", "javascript:") before the first "/" leaves the origin.
  if (route.substr(0, route.find('/')).find(':') != std::string_view::npos) return refuse();
  if (route.empty()) path.insert(0, "index.html");
  return path;
}

std::optional<Answer> answer_framework_window_command(App& app, const Invocation& inv) {
  // The page's one source of the version (the feedback document carries it).
  if (inv.name == kAppVersionCommand) return Answer(OrderedJson(app.config().version));
  platform::WindowHost* windows = app.platform().windows;
  // The version is answered above this test and so does not depend on a window host.
  if (!windows) return std::nullopt;
  const std::string& name = inv.name;
  if (name == kCreateWebviewWindowCommand || name == kCreateWindowCommand) return create_window(app, inv);

  using Operation = Status (platform::WindowHost::*)(const std::string&);
  Operation operation = nullptr;
  if (name == "plugin:window|show") operation = &platform::WindowHost::show;
  else if (name == "plugin:window|hide") operation = &platform::WindowHost::hide;
  else if (name == "plugin:window|set_focus") operation = &platform::WindowHost::set_focus;
  else if (name == "plugin:window|close") operation = &platform::WindowHost::close_window;
  else return std::nullopt;

  // Resolved after the name is matched, so an unserved command is reported as such and not as a
  // label error.
  auto label = target_window(inv);
  if (!label.ok()) return Answer(std::move(label).take_error());
  return null_or((windows->*operation)(*label));
}

}  // namespace ardun::commands
