#pragma once
// In-memory platform for tests and the headless host.
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/platform.hpp"

namespace ardun::platform::headless {

class Folders : public KnownFolders {
 public:
  // None makes that folder unresolvable.
  Folders(std::optional<std::filesystem::path> roaming, std::optional<std::filesystem::path> local)
      : roaming_(std::move(roaming)), local_(std::move(local)) {}
  Result<std::filesystem::path> roaming_app_data() override;
  Result<std::filesystem::path> local_app_data() override;

 private:
  std::optional<std::filesystem::path> roaming_, local_;
};

// Real time by default; sleeps can be made instant and are recorded either way.
class TestClock : public Clock {
 public:
  explicit TestClock(bool instant_sleep = true) : instant_(instant_sleep) {}
  std::chrono::system_clock::time_point system_now() override;
  std::chrono::steady_clock::time_point monotonic_now() override;
  void sleep_for(std::chrono::milliseconds duration) override;

  // Pins the system time (none returns to the real clock).
  void set_system_now(std::optional<std::chrono::system_clock::time_point> t);
  // Moves both the system and the monotonic time forward, without a recorded sleep.
  void advance(std::chrono::milliseconds d);
  // From now on monotonic time moves only by sleeps and advances, so a duration a test
  // checks does not depend on how loaded the machine is.
  void freeze_monotonic();
  std::vector<std::chrono::milliseconds> sleeps() const;

 private:
  mutable std::mutex m_;
  bool instant_;
  std::optional<std::chrono::system_clock::time_point> fixed_;
  std::optional<std::chrono::steady_clock::time_point> frozen_;
  std::chrono::milliseconds slept_{0};
  std::chrono::milliseconds advanced_{0};
  std::vector<std::chrono::milliseconds> sleeps_;
};

// Records what was opened and tells a listener.
class RecordingOpener : public Opener {
 public:
  using Listener = std::function<void(const std::string& what)>;
  explicit RecordingOpener(Listener on_open = nullptr) : on_open_(std::move(on_open)) {}
  Status open_url(const std::string& url) override;
  Status open_folder(const std::filesystem::path& folder) override;
  std::vector<std::string> opened() const;
  // The next open fails with this text (once).
  void fail_next(std::string message);

 private:
  Status record(const std::string& what);
  mutable std::mutex m_;
  Listener on_open_;
  std::vector<std::string> opened_;
  std::optional<std::string> fail_;
};

struct EmittedEvent {
  std::string window;  // the receiving web view's window label
  std::string name;
  OrderedJson payload;
};

// Web views as labels; an emit fans out to one record per receiving view.
class RecordingEvents : public EventSink {
 public:
  using Listener = std::function<void(const EmittedEvent&)>;
  explicit RecordingEvents(std::vector<std::string> views = {"main"}, Listener listener = nullptr)
      : views_(std::move(views)), listener_(std::move(listener)) {}
  Status emit_to(const std::string& window, const std::string& name, const OrderedJson& payload) override;
  Status emit_all(const std::string& name, const OrderedJson& payload) override;

  void set_views(std::vector<std::string> views);
  std::vector<std::string> views() const;
  std::vector<EmittedEvent> events() const;
  void clear();

 private:
  void deliver(const EmittedEvent& e);
  mutable std::mutex m_;
  std::vector<std::string> views_;
  Listener listener_;
  std::vector<EmittedEvent> events_;
};

// The window in front, as a test sets it (none: no window of the application).
class TestForeground : public ForegroundWindows {
 public:
  bool is_foreground(const std::string& window) override;
  void set_foreground(std::optional<std::string> window);

 private:
  mutable std::mutex m_;
  std::optional<std::string> window_;
};

}  // namespace ardun::platform::headless
