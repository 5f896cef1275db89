#pragma once
// In-memory windows, tray, event loop and login start: state records that tests and the
// headless host read, and user actions that drive the same hooks a desktop would.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace ardun::platform::headless {

// A failure planned for the next call of one operation (by its name, e.g. "show").
class FailurePlan {
 public:
  void fail_next(const std::string& operation, std::string message);
  // The planned failure of `operation`, taken once.
  std::optional<std::string> take(const std::string& operation);

 private:
  std::map<std::string, std::string> planned_;
};

struct WindowRecord {
  std::string label;
  std::string url;
  std::string title;
  bool visible = true;
  bool minimized = false;
  bool skip_taskbar = false;
  bool focused = false;
  int width = 0;
  int height = 0;
};

class HeadlessWindows : public WindowHost {
 public:
  explicit HeadlessWindows(std::optional<AppIcon> icon = AppIcon{"<svg/>"}) : icon_(std::move(icon)) {}

  bool exists(const std::string& label) override;
  Result<bool> is_visible(const std::string& label) override;
  Result<bool> is_minimized(const std::string& label) override;
  Status set_skip_taskbar(const std::string& label, bool skip) override;
  Status unminimize(const std::string& label) override;
  Status show(const std::string& label) override;
  Status hide(const std::string& label) override;
  Status set_focus(const std::string& label) override;
  // The request as a record (shown windows are not focused).
  Status create_window(const WindowRequest& request) override;
  Status close_window(const std::string& label) override;
  std::optional<AppIcon> default_window_icon() override;
  void set_event_handler(EventHandler handler) override;

  // As the framework or the front end would: a window that already exists is an error.
  Status create(WindowRecord record);
  Status close(const std::string& label);
  // Hears the labels of all windows after every create and close (outside the lock), so
  // the host's web views follow its windows.
  void set_windows_listener(std::function<void(std::vector<std::string> labels)> listener);
  void set_default_icon(std::optional<AppIcon> icon);
  void fail_next(const std::string& operation, std::string message);

  // As the user would; the window-event hook hears a resize afterwards.
  Status user_minimize(const std::string& label);
  Status user_resize(const std::string& label, int width, int height);

  std::optional<WindowRecord> window(const std::string& label) const;
  std::vector<WindowRecord> windows() const;
  // "<operation> <label>" for every change or query made, in order.
  std::vector<std::string> operations() const;

 private:
  Status change(const std::string& operation, const std::string& label,
                const std::function<void(WindowRecord&)>& apply);
  WindowRecord* find(const std::string& label);
  void notify(const std::string& label);
  void tell_listener();

  mutable std::mutex m_;
  std::vector<WindowRecord> windows_;
  std::vector<std::string> operations_;
  FailurePlan failures_;
  std::optional<AppIcon> icon_;
  EventHandler handler_;
  std::function<void(std::vector<std::string>)> windows_listener_;
};

struct TrayItemRecord {
  TrayItemHandle handle = 0;
  std::string id;  // empty for a separator
  std::string text;
  bool separator = false;
  bool enabled = true;
};

struct TrayIconRecord {
  std::string id;
  std::string tooltip;
  std::vector<TrayItemHandle> menu;
  bool menu_on_left_click = false;
};

class HeadlessTray : public TrayHost {
 public:
  Result<TrayItemHandle> create_item(const std::string& id, const std::string& text) override;
  Result<TrayItemHandle> create_separator() override;
  Status create_menu(const std::vector<TrayItemHandle>& items) override;
  Status create_icon(TrayIconRequest spec) override;
  Status set_item_text(TrayItemHandle item, const std::string& text) override;

  void fail_next(const std::string& operation, std::string message);

  // As the user would. A click on an item runs the menu handler; an icon event runs the
  // icon handler after opening the menu when the event opens it.
  Status choose_item(const std::string& id);
  Status icon_event(const TrayIconEvent& event);

  std::optional<TrayIconRecord> icon() const;
  // The icon's menu in order (empty without an icon).
  std::vector<TrayItemRecord> menu() const;
  int menu_opened_count() const;

 private:
  mutable std::mutex m_;
  std::vector<TrayItemRecord> items_;
  std::optional<TrayIconRequest> icon_;
  FailurePlan failures_;
  TrayItemHandle next_ = 1;
  int menu_opened_ = 0;
};

class HeadlessLoop : public EventLoop {
 public:
  using ExitListener = std::function<void(int code)>;
  explicit HeadlessLoop(ExitListener on_exit = nullptr) : on_exit_(std::move(on_exit)) {}
  void request_exit(int code) override;
  std::optional<int> exit_code() const;

 private:
  mutable std::mutex m_;
  ExitListener on_exit_;
  std::optional<int> code_;
};

struct LoginEntryRecord {
  std::vector<std::string> argv;
  bool enabled = true;  // a present entry marked disabled counts as not enabled
};

class HeadlessLoginStart : public LoginStart {
 public:
  explicit HeadlessLoginStart(std::filesystem::path executable = "/opt/ardun/ardun")
      : executable_(std::move(executable)) {}
  Result<bool> is_enabled(const std::string& name) override;
  Status enable(const std::string& name, const std::vector<std::string>& argv) override;
  Status disable(const std::string& name) override;
  Result<std::filesystem::path> current_executable() override;

  void put(const std::string& name, LoginEntryRecord entry);
  std::optional<LoginEntryRecord> entry(const std::string& name) const;
  std::map<std::string, LoginEntryRecord> entries() const;
  // Operations: "is_enabled", "enable", "disable", "current_executable".
  void fail_next(const std::string& operation, std::string message);

 private:
  mutable std::mutex m_;
  std::filesystem::path executable_;
  std::map<std::string, LoginEntryRecord> entries_;
  FailurePlan failures_;
};

}  // namespace ardun::platform::headless
