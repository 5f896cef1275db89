/*
 * Stands in for folders, clock, opener, events and foreground window with objects that a test sets
 * up and reads back. Each object with changing state guards it with its own mutex and hands out
 * copies. Listeners are copied under the lock and called after it is released, so they may call
 * back into the same object.
 */
#include "platform/headless/headless_platform.hpp"

#include <algorithm>
#include <thread>

namespace ardun::platform::headless {

static Result<std::filesystem::path> folder_or_error(const std::optional<std::filesystem::path>& p) {
  if (!p) return err("unknown path");
  return *p;
}

Result<std::filesystem::path> Folders::roaming_app_data() { return folder_or_error(roaming_); }
Result<std::filesystem::path> Folders::local_app_data() { return folder_or_error(local_); }

std::chrono::system_clock::time_point TestClock::system_now() {
  std::lock_guard l(m_);
  // Instant sleeps are left out here. With system time pinned and monotonic time frozen, an
  // instant sleep of 500 ms and an advance of 200 ms move this clock by 200 ms and the monotonic
  // one by 700 ms.
  return (fixed_ ? *fixed_ : std::chrono::system_clock::now()) + advanced_;
}

std::chrono::steady_clock::time_point TestClock::monotonic_now() {
  std::lock_guard l(m_);
  // Instant sleeps still move monotonic time, so durations measured across them add up.
  return frozen_.value_or(std::chrono::steady_clock::now()) + slept_ + advanced_;
}

void TestClock::freeze_monotonic() {
  std::lock_guard l(m_);
  // A second freeze keeps the first instant, so monotonic time does not jump.
  if (!frozen_) frozen_ = std::chrono::steady_clock::now();
}

void TestClock::advance(std::chrono::milliseconds d) {
  std::lock_guard l(m_);
  advanced_ += d;
}

void TestClock::sleep_for(std::chrono::milliseconds d) {
  {
    std::lock_guard l(m_);
    sleeps_.push_back(d);
    if (instant_) {
      slept_ += d;
      return;
    }
  }
  // A real sleep runs without the lock, so other threads can read or advance the clock meanwhile.
  std::this_thread::sleep_for(d);
}

void TestClock::set_system_now(std::optional<std::chrono::system_clock::time_point> t) {
  std::lock_guard l(m_);
  fixed_ = t;
}

std::vector<std::chrono::milliseconds> TestClock::sleeps() const {
  std::lock_guard l(m_);
  return sleeps_;
}

Status RecordingOpener::record(const std::string& what) {
  Listener listener;
  {
    std::lock_guard l(m_);
    if (fail_) {
      // Taking the message out and resetting it makes the failure happen once; the failed open is
      // neither recorded nor told to the listener.
      std::string message = std::move(*fail_);
      fail_.reset();
      return err(std::move(message));
    }
    opened_.push_back(what);
    listener = on_open_;
  }
  if (listener) listener(what);
  return {};
}

Status RecordingOpener::open_url(const std::string& url) { return record(url); }
Status RecordingOpener::open_folder(const std::filesystem::path& folder) { return record(folder.string()); }

std::vector<std::string> RecordingOpener::opened() const {
  std::lock_guard l(m_);
  return opened_;
}

void RecordingOpener::fail_next(std::string message) {
  std::lock_guard l(m_);
  fail_ = std::move(message);
}

void RecordingEvents::deliver(const EmittedEvent& e) {
  Listener listener;
  {
    std::lock_guard l(m_);
    // Recorded before the listener runs, so a listener that reads `events` finds this event there.
    events_.push_back(e);
    listener = listener_;
  }
  if (listener) listener(e);
}

Status RecordingEvents::emit_to(const std::string& window, const std::string& name, const OrderedJson& payload) {
  bool present;
  {
    std::lock_guard l(m_);
    present = std::find(views_.begin(), views_.end(), window) != views_.end();
  }
  // An absent window is no error: the call succeeds and leaves no record. The lock is already
  // released because `deliver` takes it again.
  if (present) deliver({window, name, payload});
  return {};
}

Status RecordingEvents::emit_all(const std::string& name, const OrderedJson& payload) {
  // Loops over a copy, so a listener that calls `set_views` does not disturb this round.
  for (const auto& view : views()) deliver({view, name, payload});
  return {};
}

void RecordingEvents::set_views(std::vector<std::string> views) {
  std::lock_guard l(m_);
  views_ = std::move(views);
}

std::vector<std::string> RecordingEvents::views() const {
  std::lock_guard l(m_);
  return views_;
}

std::vector<EmittedEvent> RecordingEvents::events() const {
  std::lock_guard l(m_);
  return events_;
}

void RecordingEvents::clear() {
  std::lock_guard l(m_);
  events_.clear();
}

bool TestForeground::is_foreground(const std::string& window) {
  std::lock_guard l(m_);
  // With no window set, the answer is false for every label.
  return window_ && *window_ == window;
}

void TestForeground::set_foreground(std::optional<std::string> window) {
  std::lock_guard l(m_);
  window_ = std::move(window);
}

}  // namespace ardun::platform::headless
