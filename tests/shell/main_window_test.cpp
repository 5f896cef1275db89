/*
 * Checks how "main" is shown, hidden and sent to the tray, by comparing the operation log and
 * window flags of the headless windows with the expected ones. Showing and hiding are fixed
 * sequences of host calls that stop at the first failure. A window event handler turns minimising
 * "main" into hiding it, provided a tray has been built. A tray icon event and a second launch
 * both lead back to the shown, focused state.
 */
#include "shell/main_window.hpp"

#include <gtest/gtest.h>

#include "shell/tray.hpp"
#include "support/shell_fixture.hpp"

namespace ardun {
namespace {

using testing::ShellFixture;
using Ops = std::vector<std::string>;

// No step is skipped because the window seems to be in the right state already: even a visible,
// unminimised "main" gets all four calls.
TEST(MainWindow, ShowRunsItsFourStepsInOrderFromAnyState) {
  // The four pairs are all combinations of the two flags. The first is spelled out as std::pair
  // because bare braces alone would give the list no element type.
  for (auto [visible, minimized] : {std::pair{true, false}, {false, false}, {true, true}, {false, true}}) {
    ShellFixture f;
    (void)f.windows.set_skip_taskbar("main", true);
    f.set_main(visible, minimized);
    ASSERT_TRUE(show_main_window(*f.app).ok());
    EXPECT_EQ(f.new_operations(), (Ops{"skip_taskbar_off main", "unminimize main", "show main", "set_focus main"}));
    auto w = *f.windows.window("main");
    EXPECT_TRUE(w.visible && !w.minimized && !w.skip_taskbar && w.focused);
  }
}

// The order matters when a step fails: with the taskbar flag first, a failure there leaves the
// window visible.
TEST(MainWindow, HideTurnsSkipTaskbarOnThenHides) {
  ShellFixture f;
  f.set_main(true, false);
  ASSERT_TRUE(hide_main_window(*f.app).ok());
  EXPECT_EQ(f.new_operations(), (Ops{"skip_taskbar_on main", "hide main"}));
  auto w = *f.windows.window("main");
  EXPECT_FALSE(w.visible);
  EXPECT_TRUE(w.skip_taskbar);
}

// "quick-add" is present to show that neither call falls back to another window when "main" is
// missing.
TEST(MainWindow, MissingMainIsReportedAndNothingElseRuns) {
  ShellFixture f(/*with_main=*/false);
  (void)f.windows.create(testing::window_named("quick-add"));
  EXPECT_EQ(show_main_window(*f.app).error(), "未找到 main 窗口");
  EXPECT_EQ(hide_main_window(*f.app).error(), "未找到 main 窗口");
  EXPECT_TRUE(f.windows.window("quick-add")->visible);
}

TEST(MainWindow, TheFirstFailingStepEndsTheSequenceWithItsText) {
  struct Case {
    const char* failing;
    Ops done;
  };
  // A failing operation is still logged, so it is the last entry of its own list. When "show"
  // fails, three entries remain and "set_focus main" is absent.
  for (const Case& c : {Case{"skip_taskbar_off", {"skip_taskbar_off main"}},
                        Case{"unminimize", {"skip_taskbar_off main", "unminimize main"}},
                        Case{"show", {"skip_taskbar_off main", "unminimize main", "show main"}},
                        Case{"set_focus", {"skip_taskbar_off main", "unminimize main", "show main", "set_focus main"}}}) {
    ShellFixture f;
    f.set_main(false, false);
    f.windows.fail_next(c.failing, std::string("cannot ") + c.failing);
    auto s = show_main_window(*f.app);
    ASSERT_FALSE(s.ok()) << c.failing;
    EXPECT_EQ(s.error(), std::string("cannot ") + c.failing);
    EXPECT_EQ(f.new_operations(), c.done) << c.failing;
  }
  ShellFixture f;
  f.set_main(true, false);
  f.windows.fail_next("skip_taskbar_on", "denied");
  EXPECT_EQ(hide_main_window(*f.app).error(), "denied");
  EXPECT_EQ(f.new_operations(), (Ops{"skip_taskbar_on main"}));
  EXPECT_TRUE(f.windows.window("main")->visible);
}

// Wires the window events to the code under test, as the plain fixture leaves that to the test.
// The tray is optional because minimising behaves differently without one.
struct MinimiseFixture : ShellFixture {
  explicit MinimiseFixture(bool with_tray) {
    App* a = app.get();
    // The handler holds a bare App pointer, so window events must not be raised once the fixture's
    // app is gone.
    windows.set_event_handler([a](const std::string& l, platform::WindowEvent e) { on_main_window_event(*a, l, e); });
    if (with_tray) {
      // EXPECT is used because the fatal ASSERT macros contain a return statement that a
      // constructor does not allow.
      EXPECT_TRUE(build_tray(*app, platform::AppIcon{"<svg/>"}, std::nullopt).ok());
    }
    (void)windows.create(testing::window_named("quick-add"));
  }
};

TEST(MainWindow, MinimisingMainHidesItToTheTray) {
  MinimiseFixture f(true);
  ASSERT_TRUE(f.windows.user_minimize("main").ok());
  auto w = *f.windows.window("main");
  EXPECT_FALSE(w.visible);
  EXPECT_TRUE(w.skip_taskbar);
  // The way back shows it unminimised, on the taskbar and focused.
  ASSERT_TRUE(f.tray.icon_event({}).ok());
  // `w` is a copy of the window's state, so it has to be read again after the icon event.
  w = *f.windows.window("main");
  EXPECT_TRUE(w.visible && !w.minimized && !w.skip_taskbar && w.focused);
}

TEST(MainWindow, ResizesThatDoNotMinimiseMainChangeNothing) {
  MinimiseFixture f(true);
  std::size_t before = f.windows.operations().size();
  ASSERT_TRUE(f.windows.user_resize("main", 1200, 800).ok());
  ASSERT_TRUE(f.windows.user_minimize("quick-add").ok());
  auto ops = f.windows.operations();
  // Only entries logged after the set-up are compared. Resizing "main" costs one is_minimized
  // query, while minimising "quick-add" adds nothing: its label rules it out before any query.
  EXPECT_EQ(Ops(ops.begin() + static_cast<long>(before), ops.end()), (Ops{"is_minimized main"}));
  EXPECT_TRUE(f.windows.window("main")->visible);
  EXPECT_TRUE(f.windows.window("quick-add")->visible);
}

// With no tray icon to bring the window back, hiding it would leave the user no button for it, so
// it stays minimised on the taskbar.
TEST(MainWindow, WithoutATrayMinimisedMainStaysOnTheTaskbar) {
  MinimiseFixture f(false);
  ASSERT_TRUE(f.windows.user_minimize("main").ok());
  auto w = *f.windows.window("main");
  EXPECT_TRUE(w.visible);
  EXPECT_TRUE(w.minimized);
  EXPECT_FALSE(w.skip_taskbar);
}

// The window really is minimised here, but a query that fails counts as "not minimised", so it is
// not hidden.
TEST(MainWindow, AFailedMinimisedQueryDoesNothing) {
  MinimiseFixture f(true);
  f.windows.fail_next("is_minimized", "query failed");
  ASSERT_TRUE(f.windows.user_minimize("main").ok());
  EXPECT_TRUE(f.windows.window("main")->visible);
}

TEST(MainWindow, ASecondLaunchBringsMainBackFromHiddenOrMinimised) {
  for (auto [visible, minimized] : {std::pair{false, false}, {true, true}}) {
    ShellFixture f;
    (void)f.windows.set_skip_taskbar("main", true);
    f.set_main(visible, minimized);
    // Neither the arguments nor the working folder of the second launch change the result.
    on_second_instance(*f.app, {"--ignored"}, "/somewhere");
    auto w = *f.windows.window("main");
    EXPECT_TRUE(w.visible && !w.minimized && !w.skip_taskbar && w.focused);
  }
  ShellFixture none(false);
  on_second_instance(*none.app, {}, "");  // no "main": nothing happens, nothing fails
}

}  // namespace
}  // namespace ardun
