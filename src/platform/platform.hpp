#pragma once
// What the core needs of the operating system and the web-view host. The core sees only
// these interfaces; `linux/` implements them for this desktop and `headless/` in memory.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"

namespace ardun::platform {

// The per-user application-data folders. Either may be unresolvable.
class KnownFolders {
 public:
  virtual ~KnownFolders() = default;
  virtual Result<std::filesystem::path> roaming_app_data() = 0;
  virtual Result<std::filesystem::path> local_app_data() = 0;
};

// Time. Waits go through here so tests can make them instant and read what was slept.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point system_now() = 0;
  virtual std::chrono::steady_clock::time_point monotonic_now() = 0;
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

// The system opener: web addresses in the browser, folders in the file manager.
class Opener {
 public:
  virtual ~Opener() = default;
  virtual Status open_url(const std::string& url) = 0;
  virtual Status open_folder(const std::filesystem::path& folder) = 0;
};

// Events to web views. Delivery is queued: emit returns at once and never waits.
// Payloads keep their member order (a free-form `Json` converts in sorted order).
class EventSink {
 public:
  virtual ~EventSink() = default;
  // `window` is a window label; emit_all reaches every web view.
  virtual Status emit_to(const std::string& window, const std::string& name, const OrderedJson& payload) = 0;
  virtual Status emit_all(const std::string& name, const OrderedJson& payload) = 0;
};

// One stored secret as the store keeps it. The blob is opaque bytes; an empty blob is a
// stored value, not an absent one.
struct CredentialRecord {
  std::string target;  // the lookup key
  std::string user;
  std::string comment;
  std::string blob;
};

// The system's secret store, keyed by target name. A failure carries the store's own
// description: credential_unavailable_error when the store cannot be reached at all,
// credential_failure_error for anything else.
class CredentialBackend {
 public:
  virtual ~CredentialBackend() = default;
  // None when nothing is stored under the target.
  virtual Result<std::optional<std::string>> read_blob(const std::string& target) = 0;
  // Replaces whatever was stored under the record's target.
  virtual Status write_blob(const CredentialRecord& record) = 0;
  // Nothing stored counts as deleted.
  virtual Status delete_blob(const std::string& target) = 0;
};

inline Error credential_unavailable_error(std::string_view detail) {
  return err("Couldn't access platform secure storage: " + std::string(detail));
}
inline Error credential_failure_error(std::string_view detail) {
  return err("Platform secure storage failure: " + std::string(detail));
}

// Whether a window is the one the user has in front of them: it exists, is visible,
// is not minimised and is the system's foreground window. Any failed query is false.
class ForegroundWindows {
 public:
  virtual ~ForegroundWindows() = default;
  virtual bool is_foreground(const std::string& window) = 0;
};

// The application's icon as the framework embeds it (SVG text).
struct AppIcon {
  std::string svg;
};

// What the host reports of a window. A resize covers every change of size or state,
// minimising included.
enum class WindowEvent { resized };

// A window the front end asks for. `url` is a path on the application's own origin.
struct WindowRequest {
  std::string label;
  std::string url;
  std::string title;
  int width = 0;  // 0: the host's default size
  int height = 0;
  bool visible = true;
};

// The windows of the web-view host, by label. Calls from any thread are carried to the
// event loop by the implementation; each operation answers its own error text.
class WindowHost {
 public:
  using EventHandler = std::function<void(const std::string& label, WindowEvent event)>;
  virtual ~WindowHost() = default;
  virtual bool exists(const std::string& label) = 0;
  virtual Result<bool> is_visible(const std::string& label) = 0;
  virtual Result<bool> is_minimized(const std::string& label) = 0;
  virtual Status set_skip_taskbar(const std::string& label, bool skip) = 0;
  virtual Status unminimize(const std::string& label) = 0;
  virtual Status show(const std::string& label) = 0;
  virtual Status hide(const std::string& label) = 0;
  virtual Status set_focus(const std::string& label) = 0;
  // A label already in use is an error.
  virtual Status create_window(const WindowRequest& request) = 0;
  virtual Status close_window(const std::string& label) = 0;
  // The application's default window icon; none when the build has none.
  virtual std::optional<AppIcon> default_window_icon() = 0;
  // The window-event hook; set once at start-up.
  virtual void set_event_handler(EventHandler handler) = 0;
};

// A left or right click, released or pressed, or a double click, on the tray icon.
enum class MouseButton { left, right, middle };
struct TrayIconEvent {
  enum class Kind { click, double_click, enter, move, leave } kind = Kind::click;
  MouseButton button = MouseButton::left;
  bool released = true;  // for clicks: the button state
};

using TrayItemHandle = std::uint64_t;

struct TrayIconRequest {
  std::string id;
  std::string tooltip;
  AppIcon icon;
  std::vector<TrayItemHandle> menu;  // items in menu order, separators included
  bool menu_on_left_click = false;
  std::function<void(const std::string& item_id)> on_menu;
  std::function<void(const TrayIconEvent&)> on_icon;
};

// The notification-area icon and its menu. Items are enabled and have no accelerator.
class TrayHost {
 public:
  virtual ~TrayHost() = default;
  virtual Result<TrayItemHandle> create_item(const std::string& id, const std::string& text) = 0;
  virtual Result<TrayItemHandle> create_separator() = 0;
  // Checks that the items can form one menu (the icon takes them in create_icon).
  virtual Status create_menu(const std::vector<TrayItemHandle>& items) = 0;
  virtual Status create_icon(TrayIconRequest spec) = 0;
  virtual Status set_item_text(TrayItemHandle item, const std::string& text) = 0;
};

// The event loop of the web-view host.
class EventLoop {
 public:
  virtual ~EventLoop() = default;
  // Ends the application with `code` from the loop; returns at once.
  virtual void request_exit(int code) = 0;
};

// The per-user login-start facility, by entry name. An entry starts `argv` at login.
class LoginStart {
 public:
  virtual ~LoginStart() = default;
  virtual Result<bool> is_enabled(const std::string& name) = 0;
  virtual Status enable(const std::string& name, const std::vector<std::string>& argv) = 0;
  // Removes the entry; an absent entry is not an error.
  virtual Status disable(const std::string& name) = 0;
  virtual Result<std::filesystem::path> current_executable() = 0;
};

// One running instance per user. `claim` answers true when this launch is the running
// one, after which `on_hand_over` runs (on a thread of the implementation) for each later
// launch that hands over, and false when this launch has handed over to the running one.
// Where nothing can guard, `unavailable` gives the reason and no claim is made.
class SingleInstance {
 public:
  virtual ~SingleInstance() = default;
  virtual std::optional<std::string> unavailable() = 0;
  virtual Result<bool> claim(const std::string& identifier, std::function<void()> on_hand_over) = 0;
};

// The hidden web view that relays analytics events. It is built from its settings and holds no
// bridge of ours; one exists at a time.
struct SenderSpec {
  std::string label;
  std::string url;  // start address
  std::string title;
  int width = 1;
  int height = 1;
  bool visible = false;
  bool focused = false;
  bool skip_taskbar = true;
  std::filesystem::path profile;  // the browser profile folder
  bool bridge = false;            // our command bridge is never injected
  // Navigation filter: false cancels. New-window requests are always refused.
  std::function<bool(const std::string& url)> allow_navigation;
  // Hears every new document title, on the event loop.
  std::function<void(const std::string& title)> on_title;
};

// One answer of a custom URI scheme: status, headers in order, body.
struct SchemeResponse {
  int status = 403;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};
// Answers one request for `path` (its query included); called on the event loop.
using SchemeHandler = std::function<SchemeResponse(const std::string& path)>;

class SenderHost {
 public:
  virtual ~SenderHost() = default;
  // The sender's own scheme and its handler, set once before the first sender is made. Only
  // the sender's web views reach it; a host that serves no scheme ignores it.
  virtual void serve_scheme(const std::string& scheme, SchemeHandler handler) {
    (void)scheme;
    (void)handler;
  }
  virtual Status create(const SenderSpec& spec) = 0;
  // Posts the script to the page and returns without waiting for it to run.
  virtual Status evaluate(const std::string& script) = 0;
  // Clears cookies, storage and cache of the sender's profile.
  virtual Status clear_data() = 0;
  // Destroys the sender and waits until it is gone.
  virtual Status destroy() = 0;
  virtual bool exists() = 0;
};

// A channel the front end passed as a command argument: native code sends it JSON
// messages while the command runs. Sends are queued and never wait; once the page closed
// the channel they fail.
class Channel {
 public:
  virtual ~Channel() = default;
  virtual Status send(const OrderedJson& message) = 0;
};

// The installer starts of the Windows build. Each answers whether the start succeeded;
// neither waits for the installer.
class InstallerLauncher {
 public:
  virtual ~InstallerLauncher() = default;
  // ShellExecuteW with `verb` on `file` with one parameter string, no owner window, no
  // working folder, show command SW_SHOWNORMAL; fails when it answers 32 or less.
  virtual Status shell_open(const std::string& verb, const std::string& file, const std::string& parameters) = 0;
  // A new process of `program` with `arguments` (quoted into one command line by the
  // Windows rules) and CREATE_NO_WINDOW; its handles are closed at once.
  virtual Status spawn_no_window(const std::string& program, const std::vector<std::string>& arguments) = 0;
  // An environment variable as the installer start sees it (SystemRoot).
  virtual std::optional<std::string> environment(const std::string& name) = 0;
};

// The set of services one run of the core uses. Later subsystems add members.
struct Platform {
  KnownFolders* folders = nullptr;
  Clock* clock = nullptr;
  Opener* opener = nullptr;
  EventSink* events = nullptr;
  ForegroundWindows* foreground = nullptr;  // none: no window is ever in front
  CredentialBackend* credentials = nullptr;  // none: every credential call fails
  WindowHost* windows = nullptr;
  TrayHost* tray = nullptr;
  EventLoop* loop = nullptr;
  LoginStart* login_start = nullptr;
  SenderHost* sender = nullptr;  // none: no analytics sender can be made
  InstallerLauncher* installer = nullptr;  // none: every installer start fails
};

}  // namespace ardun::platform
