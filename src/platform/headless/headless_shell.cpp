/*
 * Plays the desktop with plain records, one mutex per host class. Host operations typically take a
 * planned failure, check their target and edit a record, while user actions edit the record and
 * then call the registered handler. Handlers are copied under the lock and called after its
 * release, because std::mutex is not recursive and a handler that calls back into the same object
 * would deadlock. FailurePlan has no lock of its own and relies on its owner's.
 */
#include "platform/headless/headless_shell.hpp"

#include <algorithm>

namespace ardun::platform::headless {

void FailurePlan::fail_next(const std::string& operation, std::string message) {
  // Plans do not queue: a second plan for the same operation replaces the first message. Names are
  // not checked, so one that no method takes just stays in the map.
  planned_[operation] = std::move(message);
}

// Finding a plan also removes it: after fail_next("show", "x"), the first take("show") gives "x"
// and the second gives nothing.
std::optional<std::string> FailurePlan::take(const std::string& operation) {
  auto it = planned_.find(operation);
  if (it == planned_.end()) return std::nullopt;
  std::string message = std::move(it->second);
  planned_.erase(it);
  return message;
}

static std::string window_missing(const std::string& label) { return "window not found: " + label; }

// Takes no lock, so the caller must hold m_. The pointer leads into windows_ and may dangle once a
// window is added or removed, so it must not outlive the caller's lock.
WindowRecord* HeadlessWindows::find(const std::string& label) {
  for (auto& w : windows_)
    if (w.label == label) return &w;
  return nullptr;
}

bool HeadlessWindows::exists(const std::string& label) {
  std::lock_guard l(m_);
  return find(label) != nullptr;
}

Result<bool> HeadlessWindows::is_visible(const std::string& label) {
  std::lock_guard l(m_);
  // Logged before the failure check, so a query that fails still appears in operations().
  operations_.push_back("is_visible " + label);
  if (auto f = failures_.take("is_visible")) return err(*f);
  WindowRecord* w = find(label);
  if (!w) return err(window_missing(label));
  return w->visible;
}

Result<bool> HeadlessWindows::is_minimized(const std::string& label) {
  std::lock_guard l(m_);
  operations_.push_back("is_minimized " + label);
  if (auto f = failures_.take("is_minimized")) return err(*f);
  WindowRecord* w = find(label);
  if (!w) return err(window_missing(label));
  return w->minimized;
}

// Logs, takes the planned failure, finds the window and edits it under one lock. Since apply runs
// with m_ held, it must work on the records directly and not call a method that locks.
Status HeadlessWindows::change(const std::string& operation, const std::string& label,
                               const std::function<void(WindowRecord&)>& apply) {
  std::lock_guard l(m_);
  operations_.push_back(operation + " " + label);
  if (auto f = failures_.take(operation)) return err(*f);
  WindowRecord* w = find(label);
  if (!w) return err(window_missing(label));
  apply(*w);
  return {};
}

Status HeadlessWindows::set_skip_taskbar(const std::string& label, bool skip) {
  // The direction is part of the operation name, so a plan for "skip_taskbar_off" leaves switching
  // it on unaffected.
  return change(skip ? "skip_taskbar_on" : "skip_taskbar_off", label, [skip](WindowRecord& w) { w.skip_taskbar = skip; });
}

Status HeadlessWindows::unminimize(const std::string& label) {
  return change("unminimize", label, [](WindowRecord& w) { w.minimized = false; });
}

Status HeadlessWindows::show(const std::string& label) {
  // A minimized window stays minimized and focus does not move; those need unminimize and
  // set_focus.
  return change("show", label, [](WindowRecord& w) { w.visible = true; });
}

Status HeadlessWindows::hide(const std::string& label) {
  return change("hide", label, [](WindowRecord& w) {
    w.visible = false;
    // Focus is dropped without passing to another window, so afterwards there may be no focused
    // window.
    w.focused = false;
  });
}

Status HeadlessWindows::set_focus(const std::string& label) {
  // The lambda needs the whole list, while change hands it one record. Only the address is taken
  // here, before the lock; the elements are touched inside change, which holds it.
  std::vector<WindowRecord>* all = &windows_;
  return change("set_focus", label, [all, &label](WindowRecord& w) {
    // Keeps focus on a single window: if "a" has it and "b" is asked for, this pass clears "a" and
    // sets "b".
    for (auto& other : *all) other.focused = other.label == label;
    w.focused = true;
  });
}

std::optional<AppIcon> HeadlessWindows::default_window_icon() {
  std::lock_guard l(m_);
  return icon_;
}

void HeadlessWindows::set_event_handler(EventHandler handler) {
  std::lock_guard l(m_);
  handler_ = std::move(handler);
}

Status HeadlessWindows::create(WindowRecord record) {
  {
    std::lock_guard l(m_);
    // Both refusals come before the log entry, so a rejected creation leaves no trace in
    // operations(), unlike a failed change.
    if (record.label.empty()) return err("a window needs a label");
    if (find(record.label)) return err("a window with the label `" + record.label + "` already exists");
    // Must come before the push, which moves the record and its label away.
    operations_.push_back("create " + record.label);
    windows_.push_back(std::move(record));
  }
  // tell_listener locks m_ itself, so the block above has to end first.
  tell_listener();
  return {};
}

Status HeadlessWindows::close(const std::string& label) {
  {
    std::lock_guard l(m_);
    auto it = std::find_if(windows_.begin(), windows_.end(), [&](const WindowRecord& w) { return w.label == label; });
    if (it == windows_.end()) return err(window_missing(label));
    operations_.push_back("close " + label);
    windows_.erase(it);
  }
  tell_listener();
  return {};
}

Status HeadlessWindows::create_window(const WindowRequest& request) {
  {
    // A short lock of its own, because create locks again. If another thread adds the same label
    // in between, the duplicate check in create catches it.
    std::lock_guard l(m_);
    if (auto f = failures_.take("create_window")) return err(*f);
  }
  // The minimized, skip_taskbar and focused flags are not taken from the request and keep their
  // false defaults.
  WindowRecord record;
  record.label = request.label;
  record.url = request.url;
  record.title = request.title;
  record.width = request.width;
  record.height = request.height;
  record.visible = request.visible;
  return create(std::move(record));
}

Status HeadlessWindows::close_window(const std::string& label) {
  {
    std::lock_guard l(m_);
    // Only this entry point takes the plan; a direct close is not affected by it. A planned
    // failure leaves the window, the log and the listener untouched.
    if (auto f = failures_.take("close_window")) return err(*f);
  }
  return close(label);
}

void HeadlessWindows::set_windows_listener(std::function<void(std::vector<std::string>)> listener) {
  std::lock_guard l(m_);
  windows_listener_ = std::move(listener);
}

// Call without m_ held. The listener gets the full list of labels rather than the one that
// changed, and an empty list after the last window closes.
void HeadlessWindows::tell_listener() {
  std::function<void(std::vector<std::string>)> listener;
  std::vector<std::string> labels;
  {
    std::lock_guard l(m_);
    listener = windows_listener_;
    for (const auto& w : windows_) labels.push_back(w.label);
  }
  if (listener) listener(std::move(labels));
}

void HeadlessWindows::set_default_icon(std::optional<AppIcon> icon) {
  std::lock_guard l(m_);
  icon_ = std::move(icon);
}

void HeadlessWindows::fail_next(const std::string& operation, std::string message) {
  std::lock_guard l(m_);
  failures_.fail_next(operation, std::move(message));
}

void HeadlessWindows::notify(const std::string& label) {
  EventHandler handler;
  {
    std::lock_guard l(m_);
    handler = handler_;
  }
  // Minimizing is reported as a resize too, so a handler has to query the window to learn what
  // happened.
  if (handler) handler(label, WindowEvent::resized);
}

// User actions are neither logged in operations() nor subject to planned failures.
Status HeadlessWindows::user_minimize(const std::string& label) {
  {
    std::lock_guard l(m_);
    WindowRecord* w = find(label);
    if (!w) return err(window_missing(label));
    w->minimized = true;
    w->focused = false;
  }
  notify(label);
  return {};
}

Status HeadlessWindows::user_resize(const std::string& label, int width, int height) {
  // Checked before the lookup, so 0 by 600 gives this error even for an unknown label.
  if (width <= 0 || height <= 0) return err("a window size must be positive");
  {
    std::lock_guard l(m_);
    WindowRecord* w = find(label);
    if (!w) return err(window_missing(label));
    w->width = width;
    w->height = height;
  }
  notify(label);
  return {};
}

std::optional<WindowRecord> HeadlessWindows::window(const std::string& label) const {
  std::lock_guard l(m_);
  // find is not const, so the search is repeated here. The caller gets a copy that later changes
  // do not reach.
  for (const auto& w : windows_)
    if (w.label == label) return w;
  return std::nullopt;
}

std::vector<WindowRecord> HeadlessWindows::windows() const {
  std::lock_guard l(m_);
  return windows_;
}

std::vector<std::string> HeadlessWindows::operations() const {
  std::lock_guard l(m_);
  return operations_;
}

Result<TrayItemHandle> HeadlessTray::create_item(const std::string& id, const std::string& text) {
  std::lock_guard l(m_);
  // The id is part of the name, so one item can be singled out: a plan for "create_item quit"
  // fails only the item whose id is "quit".
  if (auto f = failures_.take("create_item " + id)) return err(*f);
  // Items and separators share the counter, so item, separator, item get 1, 2 and 3. A planned
  // failure returns earlier and uses up no handle.
  TrayItemHandle h = next_++;
  items_.push_back({h, id, text, false, true});
  return h;
}

Result<TrayItemHandle> HeadlessTray::create_separator() {
  std::lock_guard l(m_);
  if (auto f = failures_.take("create_separator")) return err(*f);
  TrayItemHandle h = next_++;
  items_.push_back({h, "", "", true, true});
  return h;
}

// Checks the handles but stores nothing: the menu that choose_item and menu() work from is the one
// in the icon request.
Status HeadlessTray::create_menu(const std::vector<TrayItemHandle>& items) {
  std::lock_guard l(m_);
  if (auto f = failures_.take("create_menu")) return err(*f);
  for (TrayItemHandle h : items)
    if (std::none_of(items_.begin(), items_.end(), [h](const TrayItemRecord& r) { return r.handle == h; }))
      return err("unknown menu item");
  return {};
}

Status HeadlessTray::create_icon(TrayIconRequest spec) {
  std::lock_guard l(m_);
  if (auto f = failures_.take("create_icon")) return err(*f);
  if (icon_) return err("the tray icon `" + icon_->id + "` exists already");
  icon_ = std::move(spec);
  return {};
}

Status HeadlessTray::set_item_text(TrayItemHandle item, const std::string& text) {
  std::lock_guard l(m_);
  if (auto f = failures_.take("set_item_text")) return err(*f);
  // A separator's handle ends in the same error as an unknown one. New text shows in menu() at
  // once, since the icon's menu holds handles and not copies of items.
  for (auto& r : items_)
    if (r.handle == item && !r.separator) {
      r.text = text;
      return {};
    }
  return err("unknown menu item");
}

void HeadlessTray::fail_next(const std::string& operation, std::string message) {
  std::lock_guard l(m_);
  failures_.fail_next(operation, std::move(message));
}

Status HeadlessTray::choose_item(const std::string& id) {
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard l(m_);
    if (!icon_) return err("no tray icon");
    // An item that was created but is not in the icon's menu cannot be chosen, and neither can a
    // separator.
    bool in_menu = false;
    for (TrayItemHandle h : icon_->menu)
      for (const auto& r : items_)
        if (r.handle == h && !r.separator && r.id == id) in_menu = true;
    if (!in_menu) return err("no tray menu item `" + id + "`");
    handler = icon_->on_menu;
  }
  if (handler) handler(id);
  return {};
}

Status HeadlessTray::icon_event(const TrayIconEvent& event) {
  std::function<void(const TrayIconEvent&)> handler;
  {
    std::lock_guard l(m_);
    if (!icon_) return err("no tray icon");
    // Counting on release means a press followed by a release opens the menu once. A right release
    // counts regardless of settings, a left one only with menu_on_left_click.
    bool click_release = event.kind == TrayIconEvent::Kind::click && event.released;
    if (click_release && (event.button == MouseButton::right ||
                          (event.button == MouseButton::left && icon_->menu_on_left_click)))
      ++menu_opened_;
    handler = icon_->on_icon;
  }
  if (handler) handler(event);
  return {};
}

std::optional<TrayIconRecord> HeadlessTray::icon() const {
  std::lock_guard l(m_);
  if (!icon_) return std::nullopt;
  return TrayIconRecord{icon_->id, icon_->tooltip, icon_->menu, icon_->menu_on_left_click};
}

std::vector<TrayItemRecord> HeadlessTray::menu() const {
  std::lock_guard l(m_);
  std::vector<TrayItemRecord> out;
  if (!icon_) return out;
  // Follows the order of the icon's menu, not of creation: handles 3, 1 give item 3 first. A
  // handle without an item is left out.
  for (TrayItemHandle h : icon_->menu)
    for (const auto& r : items_)
      if (r.handle == h) out.push_back(r);
  return out;
}

int HeadlessTray::menu_opened_count() const {
  std::lock_guard l(m_);
  return menu_opened_;
}

void HeadlessLoop::request_exit(int code) {
  ExitListener listener;
  {
    std::lock_guard l(m_);
    // Stored before the listener runs, so exit_code() already answers inside it. Nothing stops
    // here, and a second request overwrites the code and calls the listener again.
    code_ = code;
    listener = on_exit_;
  }
  if (listener) listener(code);
}

std::optional<int> HeadlessLoop::exit_code() const {
  std::lock_guard l(m_);
  return code_;
}

Result<bool> HeadlessLoginStart::is_enabled(const std::string& name) {
  std::lock_guard l(m_);
  if (auto f = failures_.take("is_enabled")) return err(*f);
  auto it = entries_.find(name);
  // A missing entry is not an error; it answers false, just like a disabled one.
  return it != entries_.end() && it->second.enabled;
}

Status HeadlessLoginStart::enable(const std::string& name, const std::vector<std::string>& argv) {
  std::lock_guard l(m_);
  if (auto f = failures_.take("enable")) return err(*f);
  // Replaces the whole entry, so one that was disabled becomes enabled with the new argv.
  entries_[name] = LoginEntryRecord{argv, true};
  return {};
}

Status HeadlessLoginStart::disable(const std::string& name) {
  std::lock_guard l(m_);
  if (auto f = failures_.take("disable")) return err(*f);
  // Removes the entry instead of marking it disabled. Erasing an absent name does nothing, so
  // disabling twice succeeds.
  entries_.erase(name);
  return {};
}

Result<std::filesystem::path> HeadlessLoginStart::current_executable() {
  std::lock_guard l(m_);
  if (auto f = failures_.take("current_executable")) return err(*f);
  return executable_;
}

void HeadlessLoginStart::put(const std::string& name, LoginEntryRecord entry) {
  std::lock_guard l(m_);
  // Goes past the failure plan and can set up what enable cannot, such as an entry that is present
  // but disabled.
  entries_[name] = std::move(entry);
}

std::optional<LoginEntryRecord> HeadlessLoginStart::entry(const std::string& name) const {
  std::lock_guard l(m_);
  auto it = entries_.find(name);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

std::map<std::string, LoginEntryRecord> HeadlessLoginStart::entries() const {
  std::lock_guard l(m_);
  return entries_;
}

void HeadlessLoginStart::fail_next(const std::string& operation, std::string message) {
  std::lock_guard l(m_);
  failures_.fail_next(operation, std::move(message));
}

}  // namespace ardun::platform::headless
