#pragma once
// The desktop web-view host: GTK 3 windows holding WebKitGTK web views that show the
// embedded pages on the application's own scheme, the tray through the indicator
// service, and the JavaScript bridge of the windows that may call commands. Only the
// `ardun` program links it; no GTK type appears here.
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "common/json.hpp"
#include "platform/platform.hpp"
#include "shell/generated_context.hpp"

namespace ardun::platform::linux_desktop {

inline constexpr const char* kAppScheme = "ardun";
inline constexpr const char* kAppOrigin = "ardun://localhost";

// One command call from a page: its window's label, the command, the argument object,
// and the one reply.
using BridgeReply = std::function<void(Result<OrderedJson> answer)>;
using BridgeRoute =
    std::function<void(const std::string& window, const std::string& command, Json args, BridgeReply reply)>;

class DesktopHost : public WindowHost, public TrayHost, public EventSink, public EventLoop, public ForegroundWindows {
 public:
  // Opens the display; fails when there is none. Web addresses that the user follows
  // out of a page go to `opener`. A non-empty `app_id` becomes the program name and WM
  // class of every window, so the desktop matches them with the installed entry.
  static Result<std::unique_ptr<DesktopHost>> create(Opener* opener, const std::string& app_id = "");
  // The pages, their policy and the icon; set before the first window opens.
  void set_context(const GeneratedContext& context);
  ~DesktopHost() override;

  // Called on the loop thread for every bridge call.
  void set_route(BridgeRoute route);
  // A window showing `url` (relative to the own origin). Only labels that may call
  // commands ("main", "quick-add") get the bridge.
  Status open_window(const WindowConfig& config, bool visible = true);
  // The loaded page's document title (empty before a page loads).
  std::string page_title(const std::string& label);
  // Called on the loop thread when a window's page has finished loading.
  void set_page_loaded_handler(std::function<void(const std::string& label)> handler);
  // Writes a PNG of the window's visible page and calls `done` on the loop thread.
  void snapshot_png(const std::string& label, const std::string& path, std::function<void(Status)> done);

  // Serves the loop on this thread. Never returns: the process ends from the loop.
  [[noreturn]] void run_loop();
  // Runs `fn` on the loop thread; waits when called from another thread.
  void run_on_loop(const std::function<void()>& fn);

  // WindowHost
  bool exists(const std::string& label) override;
  Result<bool> is_visible(const std::string& label) override;
  Result<bool> is_minimized(const std::string& label) override;
  Status set_skip_taskbar(const std::string& label, bool skip) override;
  Status unminimize(const std::string& label) override;
  Status show(const std::string& label) override;
  Status hide(const std::string& label) override;
  Status set_focus(const std::string& label) override;
  Status create_window(const WindowRequest& request) override;
  Status close_window(const std::string& label) override;
  std::optional<AppIcon> default_window_icon() override;
  void set_event_handler(EventHandler handler) override;

  // TrayHost
  Result<TrayItemHandle> create_item(const std::string& id, const std::string& text) override;
  Result<TrayItemHandle> create_separator() override;
  Status create_menu(const std::vector<TrayItemHandle>& items) override;
  Status create_icon(TrayIconSpec spec) override;
  Status set_item_text(TrayItemHandle item, const std::string& text) override;

  // EventSink: queued to the loop; returns at once.
  Status emit_to(const std::string& window, const std::string& name, const OrderedJson& payload) override;
  Status emit_all(const std::string& name, const OrderedJson& payload) override;

  // EventLoop
  void request_exit(int code) override;

  // ForegroundWindows: shown, not minimised and the active window.
  bool is_foreground(const std::string& window) override;

  struct Impl;

 private:
  explicit DesktopHost(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The script that gives a page `window.ardun = { invoke, listen }`.
extern const std::string kBridgeScript;
// The page-side call that hands over one message: its JSON text goes in as a JSON string
// literal, so nothing in it can become script.
std::string bridge_delivery_script(const std::string& message_json);

}  // namespace ardun::platform::linux_desktop
