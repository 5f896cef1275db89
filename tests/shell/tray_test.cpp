/*
 * Drives the tray through a headless host: building the icon and menu, choosing items, clicking
 * the icon and relabelling after a language change. Each test starts from a fresh fixture, acts as
 * the desktop would through choose_item or icon_event, and reads the effects back from the
 * recording windows, events and loop. Some tests swap a host on the app's platform after the tray
 * is built, which works because the code under test looks the host up when it acts.
 */
#include "shell/tray.hpp"

#include <gtest/gtest.h>

#include "shell/main_window.hpp"
#include "support/shell_fixture.hpp"

namespace ardun {
namespace {

using platform::MouseButton;
using platform::TrayIconEvent;
using testing::ShellFixture;
using Kind = TrayIconEvent::Kind;

// Flattens the menu to "id=text" strings with "---" for a separator, so one comparison covers
// order, ids and labels together.
std::vector<std::string> menu_texts(const ShellFixture& f) {
  std::vector<std::string> out;
  for (const auto& item : f.tray.menu()) out.push_back(item.separator ? "---" : item.id + "=" + item.text);
  return out;
}

TEST(Tray, BuildsTheIconAndThreeItemMenuInTheStoredLanguage) {
  struct Case {
    std::optional<std::string> language;
    bool chinese;
  };
  // Just the exact text "zh" selects Chinese. Another case, a region suffix, another language and
  // no stored language all fall back to English.
  for (const Case& c : {Case{"zh", true}, Case{"en", false}, Case{std::nullopt, false}, Case{"ZH", false},
                        Case{"zh-CN", false}, Case{"fr", false}}) {
    ShellFixture f;
    ASSERT_TRUE(build_tray(*f.app, platform::AppIcon{"<svg/>"}, c.language).ok());
    std::vector<std::string> expected =
        c.chinese ? std::vector<std::string>{"tray-new-task=新增任务", "tray-open-home=进入主页", "---", "tray-quit=关闭应用"}
                  : std::vector<std::string>{"tray-new-task=New task", "tray-open-home=Open home", "---", "tray-quit=Quit"};
    EXPECT_EQ(menu_texts(f), expected) << c.language.value_or("none");
    auto icon = *f.tray.icon();
    EXPECT_EQ(icon.id, "main-tray");
    EXPECT_EQ(icon.tooltip, "Ardun");
    // Left clicks are kept for showing the window, so they must not open the menu as well.
    EXPECT_FALSE(icon.menu_on_left_click);
    for (const auto& item : f.tray.menu()) EXPECT_TRUE(item.enabled);
    ASSERT_NE(f.app->try_state<TrayMenuItems>(), nullptr);
  }
}

TEST(Tray, EachCreationFailureEndsTheBuildWithItsError) {
  // One run for each creation step. The error text carries the name of the step, so a failure
  // swallowed or replaced on the way would show.
  for (const char* op : {"create_item tray-new-task", "create_item tray-open-home", "create_item tray-quit",
                         "create_separator", "create_menu", "create_icon"}) {
    ShellFixture f;
    f.tray.fail_next(op, std::string("failed: ") + op);
    auto s = build_tray(*f.app, platform::AppIcon{"<svg/>"}, std::nullopt);
    ASSERT_FALSE(s.ok()) << op;
    EXPECT_EQ(s.error(), std::string("failed: ") + op);
    // Whichever step fails, including the icon's own creation, no icon may be left behind.
    EXPECT_FALSE(f.tray.icon().has_value());
  }
}

struct TrayFixture : ShellFixture {
  // Builds with no language, so the labels start in English. EXPECT is used because ASSERT returns
  // from the function, which a constructor doesn't allow.
  TrayFixture() { EXPECT_TRUE(build_tray(*app, platform::AppIcon{"<svg/>"}, std::nullopt).ok()); }
};

TEST(Tray, NewTaskTellsMainOnlyAndLeavesTheWindowHidden) {
  TrayFixture f;
  f.set_main(false, false);
  ASSERT_TRUE(f.tray.choose_item("tray-new-task").ok());
  auto events = f.events.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].window, "main");
  EXPECT_EQ(events[0].name, "pellumo://tray-new-task");
  EXPECT_TRUE(events[0].payload.is_null());
  // Choosing the item sends the event and asks nothing of the window host, so a hidden main stays
  // hidden.
  EXPECT_TRUE(f.new_operations().empty());
  EXPECT_FALSE(f.windows.window("main")->visible);
}

TEST(Tray, OpenHomeShowsMainThenTellsIt) {
  TrayFixture f;
  // Starts hidden and minimised, so the state checked below has to come from the click.
  f.set_main(false, true);
  std::vector<std::string> order;
  platform::headless::RecordingEvents events({"main", "quick-add"}, [&](const platform::headless::EmittedEvent& e) {
    order.push_back("event " + e.window + " " + e.name);
  });
  // Replaced after the tray was built, so the item's handler has to read the events host at click
  // time. The callback writes to order, which is declared earlier and therefore outlives it.
  f.app->platform().events = &events;
  ASSERT_TRUE(f.tray.choose_item("tray-open-home").ok());
  auto w = *f.windows.window("main");
  EXPECT_TRUE(w.visible && !w.minimized && !w.skip_taskbar && w.focused);
  // The exact count catches an extra or repeated window operation that the final state wouldn't
  // reveal.
  EXPECT_EQ(f.new_operations().size(), 4u);
  EXPECT_EQ(order, (std::vector<std::string>{"event main pellumo://tray-open-home"}));
}

TEST(Tray, OpenHomeStillTellsMainWhenShowingFails) {
  TrayFixture f;
  f.set_main(false, false);
  f.windows.fail_next("show", "cannot show");
  // The failed show is not reported to the tray, and the page still gets its event.
  ASSERT_TRUE(f.tray.choose_item("tray-open-home").ok());
  ASSERT_EQ(f.events.events().size(), 1u);
  EXPECT_EQ(f.events.events()[0].name, "pellumo://tray-open-home");
}

TEST(Tray, QuitEndsTheApplicationWithCodeZero) {
  TrayFixture f;
  // Establishes that no exit was requested before the click, so the 0 below comes from the item.
  EXPECT_FALSE(f.loop.exit_code().has_value());
  ASSERT_TRUE(f.tray.choose_item("tray-quit").ok());
  EXPECT_EQ(f.loop.exit_code(), 0);
  EXPECT_TRUE(f.events.events().empty());
}

TEST(Tray, OnlyALeftReleaseOrDoubleClickShowsMainAndOnlyARightReleaseOpensTheMenu) {
  struct Case {
    TrayIconEvent event;
    bool shows;
    bool opens_menu;
  };
  // For a click, the last value separates release from press: {click, left, true} shows main and
  // {click, left, false} does nothing, so one press and release acts once. The middle button and
  // pointer movement have no effect, and a right double click doesn't open the menu.
  for (const Case& c : {
           Case{{Kind::click, MouseButton::left, true}, true, false},
           Case{{Kind::double_click, MouseButton::left, true}, true, false},
           Case{{Kind::click, MouseButton::left, false}, false, false},
           Case{{Kind::click, MouseButton::right, true}, false, true},
           Case{{Kind::click, MouseButton::right, false}, false, false},
           Case{{Kind::click, MouseButton::middle, true}, false, false},
           Case{{Kind::double_click, MouseButton::right, true}, false, false},
           Case{{Kind::enter, MouseButton::left, true}, false, false},
           Case{{Kind::move, MouseButton::left, true}, false, false},
           Case{{Kind::leave, MouseButton::left, true}, false, false},
       }) {
    TrayFixture f;
    // Main starts hidden, so its visibility afterwards equals the row's shows value.
    f.set_main(false, false);
    ASSERT_TRUE(f.tray.icon_event(c.event).ok());
    EXPECT_EQ(f.windows.window("main")->visible, c.shows) << static_cast<int>(c.event.kind);
    EXPECT_EQ(f.tray.menu_opened_count(), c.opens_menu ? 1 : 0) << static_cast<int>(c.event.kind);
  }
}

TEST(Tray, RelabelFollowsTheLanguageAndNeedsNoTray) {
  ShellFixture none;
  // Without a built tray, relabelling is a success that does nothing; it must not create an icon
  // either.
  EXPECT_TRUE(relabel_tray_menu(*none.app, "zh").ok());
  EXPECT_FALSE(none.tray.icon().has_value());

  TrayFixture f;
  ASSERT_TRUE(relabel_tray_menu(*f.app, "zh").ok());
  EXPECT_EQ(menu_texts(f), (std::vector<std::string>{"tray-new-task=新增任务", "tray-open-home=进入主页", "---",
                                                     "tray-quit=关闭应用"}));
  // An empty or unknown language gives English, and "zh " with its trailing space is not trimmed
  // into a match.
  for (const char* other : {"en", "", "zh ", "de"}) {
    ASSERT_TRUE(relabel_tray_menu(*f.app, other).ok());
    EXPECT_EQ(menu_texts(f), (std::vector<std::string>{"tray-new-task=New task", "tray-open-home=Open home", "---",
                                                       "tray-quit=Quit"}));
    // Goes back to Chinese so that the next language has to change the labels; otherwise English
    // left from the previous round would pass unnoticed.
    ASSERT_TRUE(relabel_tray_menu(*f.app, "zh").ok());
  }
}

TEST(Tray, ARelabelFailureAnswersItsTextAndKeepsTheLabelsSetBeforeIt) {
  TrayFixture f;
  ASSERT_TRUE(relabel_tray_menu(*f.app, "en").ok());
  // The second set fails: new task is relabelled, open home and quit keep theirs.
  struct FailSecond : platform::TrayHost {
    // Borrowed from the fixture. Item handles made by the inner host stay usable, since all other
    // calls are forwarded to it.
    platform::TrayHost* inner;
    int calls = 0;
    explicit FailSecond(platform::TrayHost* t) : inner(t) {}
    Result<platform::TrayItemHandle> create_item(const std::string& i, const std::string& t) override {
      return inner->create_item(i, t);
    }
    Result<platform::TrayItemHandle> create_separator() override { return inner->create_separator(); }
    Status create_menu(const std::vector<platform::TrayItemHandle>& m) override { return inner->create_menu(m); }
    Status create_icon(platform::TrayIconRequest s) override { return inner->create_icon(std::move(s)); }
    Status set_item_text(platform::TrayItemHandle h, const std::string& t) override {
      // Counts before comparing: call 1 is forwarded, call 2 is refused without reaching the inner
      // host, and later calls would be forwarded again.
      if (++calls == 2) return err("label refused");
      return inner->set_item_text(h, t);
    }
  } failing(&f.tray);
  f.app->platform().tray = &failing;
  EXPECT_EQ(relabel_tray_menu(*f.app, "zh").error(), "label refused");
  // Three items have labels, so a count of 2 shows that relabelling stops at the first failure.
  EXPECT_EQ(failing.calls, 2);
  // The mixed menu is the expected result: the label already set is not rolled back.
  EXPECT_EQ(menu_texts(f), (std::vector<std::string>{"tray-new-task=新增任务", "tray-open-home=Open home", "---",
                                                     "tray-quit=Quit"}));
}

}  // namespace
}  // namespace ardun
