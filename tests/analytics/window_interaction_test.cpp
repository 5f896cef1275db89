#include "analytics/window_interaction.hpp"

#include <gtest/gtest.h>

#include "analytics/analytics_service.hpp"
#include "platform/headless/headless_platform.hpp"
#include "core/app.hpp"
#include "support/test_paths.hpp"

using namespace ardun;
using namespace std::chrono_literals;
using platform::headless::Folders;
using platform::headless::RecordingEvents;
using platform::headless::RecordingOpener;
using platform::headless::TestClock;
using platform::headless::TestForeground;

namespace {

class WindowInteractionTest : public ::testing::Test {
 protected:
  WindowInteractionTest()
      : folders_(tmp_.path() / "roaming", tmp_.path() / "local"),
        app_(platform::Platform{&folders_, &clock_, &opener_, &events_, &foreground_}, AppConfig{}),
        service_(manage_analytics_service(app_)) {}

  void enable() {
    service_.record.enabled = true;
    service_.record.epoch = "E";
  }
  std::size_t session_events() const {
    std::size_t n = 0;
    for (const auto& e : events_.events()) n += e.name == kAnalyticsSessionEvent && e.window == "main";
    return n;
  }

  ardun::testing::TempDir tmp_;
  Folders folders_;
  TestClock clock_;
  RecordingOpener opener_;
  RecordingEvents events_{{"main", "quick-add"}};
  TestForeground foreground_;
  App app_;
  AnalyticsService& service_;
};

}  // namespace

TEST_F(WindowInteractionTest, NothingChangesUnlessTheSurfacesWindowIsInFrontAndAnalyticsIsOn) {
  const auto& r = service_.record;
  // Analytics off: even a window in front changes nothing.
  foreground_.set_foreground("main");
  record_window_interaction(app_, "main");
  EXPECT_FALSE(r.in_foreground);
  EXPECT_FALSE(r.app_active_sent);

  enable();
  struct Case {
    std::optional<std::string> in_front;
    const char* surface;
  };
  // The surface's window must be the one in front: "quick_add" is the quick-add window,
  // every other surface word the main window.
  for (const Case& c : {Case{std::nullopt, "main"}, Case{"quick-add", "main"}, Case{"main", "quick_add"},
                        Case{"quick-add", "quick-add"}, Case{"quick-add", "settings"}}) {
    foreground_.set_foreground(c.in_front);
    record_window_interaction(app_, c.surface);
    EXPECT_FALSE(r.in_foreground) << c.surface;
    EXPECT_FALSE(r.app_active_sent) << c.surface;
  }

  foreground_.set_foreground("quick-add");
  record_window_interaction(app_, "quick_add");
  EXPECT_TRUE(r.in_foreground);
  EXPECT_TRUE(r.app_active_sent);
  EXPECT_EQ(session_events(), 0u);  // within the launch's own session
}

TEST_F(WindowInteractionTest, AnInteractionAfterThirtyMinutesOpensANewSession) {
  enable();
  foreground_.set_foreground("main");
  auto& r = service_.record;
  r.foreground_ms = 12345;
  r.active_time_flushed = true;
  r.workspace_ready_sent = true;

  // Just under the gap: still the same session.
  r.last_foreground_at = clock_.monotonic_now() - 1799s;
  record_window_interaction(app_, "main");
  EXPECT_EQ(session_events(), 0u);
  EXPECT_EQ(r.foreground_ms, 12345u);
  EXPECT_TRUE(r.app_active_sent);

  clock_.sleep_for(1801s);  // moves the monotonic clock
  record_window_interaction(app_, "main");
  EXPECT_EQ(session_events(), 1u);
  EXPECT_EQ(r.foreground_ms, 0u);
  EXPECT_FALSE(r.active_time_flushed);
  EXPECT_FALSE(r.workspace_ready_sent);
  EXPECT_TRUE(r.app_active_sent);  // set again by this interaction
  EXPECT_TRUE(r.in_foreground);
}
