/*
 * Gives tests an App wired to headless platform objects they can drive and inspect. ShellFixture
 * owns both sides, notes a position in the window operation log and returns what was logged after
 * it. AnswerBox turns a command's callback reply into a blocking wait.
 */
#pragma once
// An application on the headless platform with windows, a tray and login start.
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/headless/headless_platform.hpp"
#include "platform/headless/headless_shell.hpp"
#include "core/app.hpp"
#include "shell/autostart.hpp"
#include "shell/commands.hpp"
#include "support/test_paths.hpp"

namespace ardun::testing {

inline platform::headless::WindowRecord window_named(const std::string& label) {
  platform::headless::WindowRecord w;
  w.label = label;
  return w;
}

struct ShellFixture {
  TempDir dir;
  platform::headless::Folders folders{dir.path() / "roaming", dir.path() / "local"};
  platform::headless::TestClock clock;
  platform::headless::RecordingOpener opener;
  platform::headless::RecordingEvents events{{"main", "quick-add"}};
  platform::headless::HeadlessWindows windows;
  platform::headless::HeadlessTray tray;
  platform::headless::HeadlessLoop loop;
  platform::headless::HeadlessLoginStart login_start{"/opt/ardun/ardun"};
  // Declared after the platform objects because the App is given raw pointers to them: members are
  // destroyed in reverse order, so the App goes first.
  std::unique_ptr<App> app;

  explicit ShellFixture(bool with_main = true, AppConfig config = default_config()) {
    app = std::make_unique<App>(
        platform::Platform{.folders = &folders, .clock = &clock, .opener = &opener, .events = &events,
                           .windows = &windows, .tray = &tray, .loop = &loop, .login_start = &login_start},
        std::move(config), 2);
    app->manage(std::make_shared<AutostartPlugin>());
    if (with_main) (void)windows.create({"main", "index.html", "Ardun", true, false, false, true, 1440, 900});
  }

  static AppConfig default_config() {
    AppConfig c;
    c.site_base = "https://site.test";
    return c;
  }

  // "main" in a given state, with the operation log cleared by reading its length.
  void set_main(bool visible, bool minimized) {
    if (!visible) (void)windows.hide("main");
    if (minimized) (void)windows.user_minimize("main");
    // The calls above are logged before this point, so new_operations() leaves them out: with 3
    // entries now, it starts at index 3.
    mark = windows.operations().size();
  }

  std::vector<std::string> new_operations() const {
    auto all = windows.operations();
    return std::vector<std::string>(all.begin() + static_cast<long>(mark), all.end());
  }

  std::size_t mark = 0;
};

// Waits for one answer of a command handler, bounded.
class AnswerBox {
 public:
  // The callback captures this box, so the box must outlive it. The callback may run on another
  // thread or before wait(), which checks for a stored answer before it sleeps.
  commands::Reply reply() {
    return [this](commands::Answer a) {
      std::lock_guard l(m_);
      answer_.emplace(std::move(a));
      cv_.notify_all();
    };
  }
  commands::Answer wait() {
    std::unique_lock l(m_);
    if (!cv_.wait_for(l, std::chrono::seconds(30), [this] { return answer_.has_value(); }))
      return Error{"no answer within 30 seconds"};
    // Moves the answer out but leaves the optional set, so call wait() once per answer.
    return std::move(*answer_);
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::optional<commands::Answer> answer_;
};

}  // namespace ardun::testing
