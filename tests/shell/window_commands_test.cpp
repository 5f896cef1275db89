/*
 * Checks the window commands by their answer and by what they did to the headless hosts. Toggle,
 * hide and exit are called directly with an invocation made by from, while the product page
 * command goes through the handler table and replies through an AnswerBox. The caller's window
 * label matters to some commands and not to others: any tested window may toggle or hide main, but
 * just main may end the application or open a product page.
 */
#include "shell/window_commands.hpp"

#include <gtest/gtest.h>

#include "shell/commands/command_table.hpp"
#include "shell/main_window.hpp"
#include "support/shell_fixture.hpp"

namespace ardun::commands {
namespace {

using testing::AnswerBox;
using testing::ShellFixture;
using Ops = std::vector<std::string>;

// The final true marks the call as coming from a window; the exit test clears that flag to show
// that the label alone is not enough.
Invocation from(const std::string& window, const std::string& name, Json args = Json::object()) {
  return Invocation{name, std::move(args), window, true};
}

TEST(WindowCommands, ToggleShowsAHiddenOrMinimisedMainAndHidesAVisibleOne) {
  struct Case {
    bool visible, minimized;
    // Expected visibility of main after the toggle.
    bool shown;
  };
  for (const char* caller : {"main", "quick-add"}) {
    // A minimised window counts as not shown even while it is visible, so {true, true} brings main
    // up and {true, false} is the one combination that hides it.
    for (const Case& c : {Case{true, true, true}, Case{false, false, true}, Case{false, true, true},
                          Case{true, false, false}}) {
      ShellFixture f;
      (void)f.windows.create(testing::window_named("quick-add"));
      f.set_main(c.visible, c.minimized);
      auto a = toggle_main_window(*f.app, from(caller, "toggle_main_window"));
      ASSERT_TRUE(a.ok()) << a.error();
      EXPECT_TRUE(a->is_null());
      // Both queries are expected in every case, even when main is hidden and the first answer
      // would already settle it.
      Ops queries{"is_visible main", "is_minimized main"};
      Ops expected = queries;
      if (c.shown)
        expected.insert(expected.end(), {"skip_taskbar_off main", "unminimize main", "show main", "set_focus main"});
      else
        expected.insert(expected.end(), {"skip_taskbar_on main", "hide main"});
      // Compares the sequence and not just the end state: the taskbar entry changes first, and
      // focus comes last when showing.
      EXPECT_EQ(f.new_operations(), expected) << caller << c.visible << c.minimized;
      auto w = *f.windows.window("main");
      EXPECT_EQ(w.visible, c.shown);
      // The taskbar entry follows visibility: a shown main has one, a hidden main doesn't.
      EXPECT_EQ(w.skip_taskbar, !c.shown);
    }
  }
}

TEST(WindowCommands, ToggleAnswersMissingMainAndFailedQueriesWithoutChanges) {
  // A fixture without a main window.
  ShellFixture none(false);
  EXPECT_EQ(toggle_main_window(*none.app, from("quick-add", "toggle_main_window")).error(), "未找到 main 窗口");
  for (const char* query : {"is_visible", "is_minimized"}) {
    ShellFixture f;
    f.set_main(false, false);
    f.windows.fail_next(query, std::string(query) + " failed");
    EXPECT_EQ(toggle_main_window(*f.app, from("main", "toggle_main_window")).error(), std::string(query) + " failed");
    // Main began hidden, so a toggle that went on after a failed query would have made it visible.
    EXPECT_FALSE(f.windows.window("main")->visible);
  }
  ShellFixture f;
  f.set_main(false, false);
  f.windows.fail_next("show", "show failed");
  // Unlike the tray's open-home item, the command passes a failed show back to its caller.
  EXPECT_EQ(toggle_main_window(*f.app, from("main", "toggle_main_window")).error(), "show failed");
}

TEST(WindowCommands, HideToTrayHidesMainWhicheverWindowAsks) {
  for (const char* caller : {"main", "quick-add"}) {
    ShellFixture f;
    (void)f.windows.create(testing::window_named("quick-add"));
    f.set_main(true, false);
    auto a = hide_main_window_to_tray(*f.app, from(caller, "hide_main_window_to_tray"));
    ASSERT_TRUE(a.ok());
    EXPECT_TRUE(a->is_null());
    EXPECT_FALSE(f.windows.window("main")->visible);
    EXPECT_TRUE(f.windows.window("main")->skip_taskbar);
    // The asking window is left alone: when quick-add calls, main is hidden and quick-add stays
    // visible.
    EXPECT_TRUE(f.windows.window("quick-add")->visible);
  }
  ShellFixture none(false);
  EXPECT_EQ(hide_main_window_to_tray(*none.app, from("main", "hide_main_window_to_tray")).error(), "未找到 main 窗口");
}

TEST(WindowCommands, OnlyMainMayEndTheApplication) {
  // The label must match exactly, so "Main" and the empty label are refused like any other window.
  for (const char* other : {"quick-add", "analytics-sender", "Main", ""}) {
    ShellFixture f;
    EXPECT_EQ(exit_application(*f.app, from(other, "exit_application")).error(), "只有主窗口可以关闭应用") << other;
    EXPECT_FALSE(f.loop.exit_code().has_value());
  }
  ShellFixture f;
  Invocation not_a_window = from("main", "exit_application");
  not_a_window.from_window = false;
  EXPECT_FALSE(exit_application(*f.app, not_a_window).ok());
  // The same fixture is used for the accepted call below, so the exit code has to be unset up to
  // here for the final 0 to mean anything.
  EXPECT_FALSE(f.loop.exit_code().has_value());
  auto a = exit_application(*f.app, from("main", "exit_application"));
  ASSERT_TRUE(a.ok());
  EXPECT_TRUE(a->is_null());
  EXPECT_EQ(f.loop.exit_code(), 0);
}

// Looks the handler up by name as a real call would, then blocks until the reply arrives, so
// callers can inspect the opener straight after it returns. The null check is an EXPECT because
// ASSERT needs a function returning void.
Answer call_product_page(ShellFixture& f, Invocation inv) {
  AnswerBox box;
  Handler h = find_command_handler("open_product_page");
  EXPECT_NE(h, nullptr);
  h(Call{f.app.get(), std::move(inv), box.reply()});
  return box.wait();
}

TEST(WindowCommands, ProductPagesOpenTheMakersOriginFollowedByTheirPath) {
  struct Case {
    const char* page;
    const char* url;  // null: INVALID_PAGE
  };
  for (const Case& c : {Case{"download", "https://site.test/download/windows"},
                        Case{"privacy-zh", "https://site.test/zh/privacy/"},
                        Case{"privacy-en", "https://site.test/en/privacy/"}, Case{"Download", nullptr},
                        Case{"privacy", nullptr}, Case{"", nullptr}, Case{"download ", nullptr},
                        Case{"/download/windows", nullptr}}) {
    ShellFixture f;
    auto a = call_product_page(f, from("main", "open_product_page", {{"page", c.page}}));
    if (c.url) {
      ASSERT_TRUE(a.ok()) << c.page << ": " << a.error();
      EXPECT_TRUE(a->is_null());
      // Comparing the whole list also rules out a second opening.
      EXPECT_EQ(f.opener.opened(), (std::vector<std::string>{c.url}));
    } else {
      EXPECT_EQ(a.error(), "INVALID_PAGE") << c.page;
      EXPECT_TRUE(f.opener.opened().empty());
    }
  }
}

TEST(WindowCommands, ProductPageChecksArgumentsThenWindowThenPage) {
  ShellFixture f;
  EXPECT_EQ(call_product_page(f, from("main", "open_product_page")).error(),
            "command open_product_page missing required key page");
  EXPECT_EQ(call_product_page(f, from("main", "open_product_page", {{"page", 3}})).error(),
            "invalid args `page` for command `open_product_page`: invalid type: integer `3`, expected a string");
  EXPECT_EQ(call_product_page(f, from("quick-add", "open_product_page", {{"page", "download"}})).error(),
            "WINDOW_FORBIDDEN");
  // Both the window and the page are wrong here, so the answer shows which check comes first: a
  // forbidden window doesn't learn whether a page exists.
  EXPECT_EQ(call_product_page(f, from("quick-add", "open_product_page", {{"page", "nope"}})).error(),
            "WINDOW_FORBIDDEN");
  EXPECT_TRUE(f.opener.opened().empty());
}

TEST(WindowCommands, AFailingOpenerAnswersOpenFailedOnly) {
  ShellFixture f;
  f.opener.fail_next("xdg-open: no browser configured");
  // The opener's own message is replaced by the fixed code and doesn't reach the page.
  EXPECT_EQ(call_product_page(f, from("main", "open_product_page", {{"page", "download"}})).error(), "OPEN_FAILED");
  // A default configuration gives the same answer, but here the opener is not called at all.
  AppConfig no_site;
  ShellFixture g(true, no_site);
  EXPECT_EQ(call_product_page(g, from("main", "open_product_page", {{"page", "download"}})).error(), "OPEN_FAILED");
  EXPECT_TRUE(g.opener.opened().empty());
}

TEST(WindowCommands, AThrowingOpenerAnswersOpenFailed) {
  // Declared before the fixture, so it is destroyed after the app that points to it.
  struct Throwing : platform::Opener {
    Status open_url(const std::string&) override { throw std::runtime_error("secret detail"); }
    Status open_folder(const std::filesystem::path&) override { return {}; }
  } throwing;
  ShellFixture f;
  f.app->platform().opener = &throwing;
  // The exception has to become an ordinary answer. If it escaped the handler, no reply would be
  // given, and its text must not show in the error.
  EXPECT_EQ(call_product_page(f, from("main", "open_product_page", {{"page", "download"}})).error(), "OPEN_FAILED");
}

}  // namespace
}  // namespace ardun::commands
