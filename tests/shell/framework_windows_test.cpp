// The "quick-add" window as the front end manages it: through the permission table and
// the framework path of the dispatcher, on the headless windows.
#include "shell/framework_windows.hpp"

#include <gtest/gtest.h>

#include "shell/dispatcher.hpp"
#include "support/shell_fixture.hpp"

namespace ardun::commands {
namespace {

using testing::ShellFixture;

// Framework commands answer on the calling thread.
Answer call(ShellFixture& f, const std::string& window, const std::string& name, Json args = Json::object()) {
  // The callback below captures this local by reference, so it has to run before this function
  // returns. If it has not run by then, the empty optional becomes an ordinary error and is not
  // dereferenced.
  std::optional<Answer> answer;
  invoke_command(*f.app, Invocation{name, std::move(args), window, true}, [&](Answer a) { answer.emplace(std::move(a)); });
  if (!answer) return Error{"no answer on the calling thread"};
  return std::move(*answer);
}

// Wraps the window options the way the create commands take them, under one "options" key. Keys in
// `extra` are added to the default label or replace it: `{{"width", 0}}` gives `{"options":
// {"label": "quick-add", "width": 0}}`.
Json quick_add(Json extra = Json::object()) {
  Json options{{"label", "quick-add"}};
  options.update(extra);
  return Json{{"options", options}};
}

// Every case starts from a new fixture, because a "quick-add" left by the case before would turn
// the first creation into a duplicate.
TEST(FrameworkWindows, CreatesQuickAddOnAnOwnPageFromEitherWindow) {
  struct Case {
    const char* caller;
    const char* command;
    Json options;
    std::string url, title;
    int width, height;
    bool visible;
  };
  // Together the cases pin the defaults and the normalising. 320.0 is taken as a height of 320,
  // one leading slash is dropped from the address, and a null option counts as absent, so a null
  // url becomes "index.html" and a null width becomes 0. A title that is not given becomes
  // "Ardun". The last case calls as "quick-add" before such a window exists, so the caller's label
  // alone decides the permission.
  const Case cases[] = {
      {"main", kCreateWebviewWindowCommand,
       Json{{"url", "index.html#/quick-add"}, {"title", "新增任务"}, {"width", 480}, {"height", 320.0}}, "index.html#/quick-add",
       "新增任务", 480, 320, true},
      {"main", kCreateWindowCommand, Json{{"url", "/index.html?window=quick-add"}, {"visible", false}},
       "index.html?window=quick-add", "Ardun", 0, 0, false},
      {"quick-add", kCreateWebviewWindowCommand, Json{{"url", nullptr}, {"width", nullptr}}, "index.html", "Ardun", 0, 0,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " from " + c.caller);
    ShellFixture f;
    auto a = call(f, c.caller, c.command, quick_add(c.options));
    ASSERT_TRUE(a.ok()) << a.error();
    EXPECT_TRUE(a->is_null());
    auto w = f.windows.window("quick-add");
    ASSERT_TRUE(w.has_value());
    EXPECT_EQ(w->url, c.url);
    EXPECT_EQ(w->title, c.title);
    EXPECT_EQ(w->width, c.width);
    EXPECT_EQ(w->height, c.height);
    EXPECT_EQ(w->visible, c.visible);
    // Creating a window does not focus it, even when it is visible; focus takes a separate
    // set_focus command.
    EXPECT_FALSE(w->focused);
    // "main" is untouched, and a second window of the label is refused.
    EXPECT_TRUE(f.windows.window("main")->visible);
    // This second call passes the label and no other option, so the refusal depends on the label
    // and not on equal options.
    EXPECT_EQ(call(f, c.caller, c.command, quick_add()).error(), "a window with the label `quick-add` already exists");
  }
}

// Covers three kinds of refusal: by target label, by the form of the arguments and by the calling
// window. All of them must come before the host is asked for a window.
TEST(FrameworkWindows, RefusesOtherLabelsForeignAddressesAndBadOptionsWithoutCreating) {
  const std::string create = kCreateWebviewWindowCommand;
  // The refused address is quoted unchanged in the message, including a trailing line break or
  // backslashes.
  auto bad_url = [](const std::string& url) {
    return "invalid url `" + url + "`: only the application's own pages can be shown";
  };
  struct Case {
    std::string caller;
    Json args;
    std::string expected;
  };
  // "main" already exists, yet its case expects the "cannot be created" text, so the label rule is
  // applied ahead of the duplicate check. Labels are compared with case, which is why "Quick-Add"
  // is refused. "//example.com/index.html" starts with a slash like an own page, but a browser
  // would read it as another host. A width of 0 is an error, while a null width is accepted as not
  // given. The last case has valid arguments and fails only because of its caller.
  const Case cases[] = {
      {"main", Json{{"options", {{"label", "main"}}}}, "window `main` cannot be created from a page; only `quick-add` can"},
      {"main", Json{{"options", {{"label", "analytics-sender"}}}},
       "window `analytics-sender` cannot be created from a page; only `quick-add` can"},
      {"main", Json{{"options", {{"label", "Quick-Add"}}}},
       "window `Quick-Add` cannot be created from a page; only `quick-add` can"},
      {"main", quick_add({{"url", "https://example.com/"}}), bad_url("https://example.com/")},
      {"main", quick_add({{"url", "//example.com/index.html"}}), bad_url("//example.com/index.html")},
      {"main", quick_add({{"url", "javascript:alert(1)"}}), bad_url("javascript:alert(1)")},
      {"main", quick_add({{"url", "data:text/html,hi"}}), bad_url("data:text/html,hi")},
      {"main", quick_add({{"url", "\\\\example.com\\x"}}), bad_url("\\\\example.com\\x")},
      {"main", quick_add({{"url", "index.html\n"}}), bad_url("index.html\n")},
      {"main", Json::object(), "command plugin:webview|create_webview_window missing required key options"},
      {"main", Json{{"options", "quick-add"}},
       "invalid args `options` for command `plugin:webview|create_webview_window`: invalid type: string \"quick-add\", "
       "expected an object"},
      {"main", Json{{"options", Json::object()}},
       "command plugin:webview|create_webview_window missing required key label"},
      {"main", quick_add({{"url", 7}}),
       "invalid args `url` for command `plugin:webview|create_webview_window`: invalid type: integer `7`, expected a "
       "string"},
      {"main", quick_add({{"width", 0}}),
       "invalid args `width` for command `plugin:webview|create_webview_window`: invalid value: 0, expected a size in "
       "pixels"},
      {"main", quick_add({{"height", "tall"}}),
       "invalid args `height` for command `plugin:webview|create_webview_window`: invalid type: string \"tall\", "
       "expected a size in pixels"},
      {"analytics-sender", quick_add(),
       "command `plugin:webview|create_webview_window` is not allowed from window `analytics-sender`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    ShellFixture f;
    auto a = call(f, c.caller, create, c.args);
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error(), c.expected);
    // The one window left is "main". Counting windows also catches one made under a wrong label,
    // which a lookup of "quick-add" would miss.
    EXPECT_EQ(f.windows.windows().size(), 1u);
  }
}

// One fixture goes through the whole life of the window, so each step relies on the state left by
// the one before: created hidden, shown, focused, hidden, closed and created again.
TEST(FrameworkWindows, ShowFocusHideAndCloseActOnQuickAddOnly) {
  ShellFixture f;
  // Starting hidden gives the show command below a visible effect to check.
  ASSERT_TRUE(call(f, "main", kCreateWebviewWindowCommand, quick_add({{"visible", false}})).ok());
  const Json target{{"label", "quick-add"}};

  ASSERT_TRUE(call(f, "main", "plugin:window|show", target).ok());
  EXPECT_TRUE(f.windows.window("quick-add")->visible);
  ASSERT_TRUE(call(f, "main", "plugin:window|set_focus", target).ok());
  EXPECT_TRUE(f.windows.window("quick-add")->focused);
  EXPECT_FALSE(f.windows.window("main")->focused);
  // Without a label a command acts on the calling window.
  ASSERT_TRUE(call(f, "quick-add", "plugin:window|hide").ok());
  EXPECT_FALSE(f.windows.window("quick-add")->visible);

  // "main" and other web views are not the page's to show, hide or close.
  std::size_t before = f.windows.operations().size();
  // Each command is refused for "main" named outright, for "main" implied by a call without a
  // label, and for "analytics-sender". No window of that last label exists here, so the refusal
  // text, in place of "window not found", shows that the label is judged before the window is
  // looked up.
  for (const char* command : {"plugin:window|show", "plugin:window|hide", "plugin:window|set_focus", "plugin:window|close"}) {
    EXPECT_EQ(call(f, "quick-add", command, Json{{"label", "main"}}).error(),
              "command `" + std::string(command) + "` cannot act on window `main`; only `quick-add` can be managed");
    EXPECT_EQ(call(f, "main", command).error(),
              "command `" + std::string(command) + "` cannot act on window `main`; only `quick-add` can be managed");
    EXPECT_EQ(call(f, "main", command, Json{{"label", "analytics-sender"}}).error(),
              "command `" + std::string(command) + "` cannot act on window `analytics-sender`; only `quick-add` can be managed");
  }
  // The operation log has not grown, so the refusals happened before anything reached the host.
  EXPECT_EQ(f.windows.operations().size(), before);
  EXPECT_TRUE(f.windows.window("main")->visible);
  // A label of the wrong type is an error; it does not fall back to the calling window as a
  // missing label does.
  EXPECT_EQ(call(f, "main", "plugin:window|show", Json{{"label", 3}}).error(),
            "invalid args `label` for command `plugin:window|show`: invalid type: integer `3`, expected a string");

  // Closing frees the label: the window can be made again.
  ASSERT_TRUE(call(f, "quick-add", "plugin:window|close").ok());
  EXPECT_FALSE(f.windows.exists("quick-add"));
  for (const char* command : {"plugin:window|show", "plugin:window|hide", "plugin:window|set_focus", "plugin:window|close"})
    EXPECT_EQ(call(f, "main", command, target).error(), "window not found: quick-add");
  // The window was first made with the other create command, so both commands go by the same set
  // of labels in use.
  EXPECT_TRUE(call(f, "main", kCreateWindowCommand, quick_add()).ok());
  EXPECT_TRUE(f.windows.exists("quick-add"));
}

// A failure armed with fail_next hits one operation only: the first creation fails with the host's
// text, and the same call right after it succeeds.
TEST(FrameworkWindows, HostFailuresAreAnsweredAndOtherFrameworkCommandsStayUnavailable) {
  ShellFixture f;
  f.windows.fail_next("create_window", "cannot create the window");
  EXPECT_EQ(call(f, "main", kCreateWebviewWindowCommand, quick_add()).error(), "cannot create the window");
  EXPECT_FALSE(f.windows.exists("quick-add"));
  ASSERT_TRUE(call(f, "main", kCreateWebviewWindowCommand, quick_add()).ok());
  // These are the host's operation names. They equal the command names except for closing, where
  // "close_window" belongs to "plugin:window|close". The calls give no label and therefore act on
  // the caller, "quick-add".
  for (const char* operation : {"show", "hide", "set_focus", "close_window"}) {
    f.windows.fail_next(operation, std::string(operation) + " failed");
    std::string command = std::string("plugin:window|") + (std::string(operation) == "close_window" ? "close" : operation);
    EXPECT_EQ(call(f, "quick-add", command).error(), std::string(operation) + " failed");
  }
  // A close that the host refused leaves the window in place and its label taken.
  EXPECT_TRUE(f.windows.exists("quick-add"));

  // The label given is the one that pages may manage, so these calls are refused for the command
  // name and not for the target.
  for (const char* command : {"plugin:window|is_visible", "plugin:window|title", "plugin:webview|get_all_webviews",
                              "plugin:process|exit"})
    EXPECT_EQ(call(f, "main", command, Json{{"label", "quick-add"}}).error(),
              unsupported_framework_command_text(command));
}

TEST(FrameworkWindows, TheVersionQueryAnswersTheBuildsOwnVersionToEitherWindow) {
  ShellFixture f;
  for (const char* window : {"main", "quick-add"}) {
    auto a = call(f, window, kAppVersionCommand);
    ASSERT_TRUE(a.ok()) << a.error();
    // The answer is the bare version string, not an object that holds it.
    EXPECT_EQ(*a, OrderedJson(f.app->config().version));
    // Without this check, an empty version on both sides would pass the comparison above.
    EXPECT_FALSE(f.app->config().version.empty());
  }
}

TEST(FrameworkWindows, AppPagePaths) {
  // One leading slash is dropped, an empty path becomes "index.html", and the query and fragment
  // are kept: "?window=quick-add" has no path, so it becomes "index.html?window=quick-add". The
  // "https:" in the last entry is harmless to the result because it stands after the "?".
  const std::pair<std::string, std::string> accepted[] = {
      {"", "index.html"},
      {"/", "index.html"},
      {"index.html", "index.html"},
      {"/index.html#/quick-add", "index.html#/quick-add"},
      {"?window=quick-add", "index.html?window=quick-add"},
      {"#quick-add", "index.html#quick-add"},
      {"assets/quick.html?next=https://example.com", "assets/quick.html?next=https://example.com"},
  };
  for (const auto& [url, path] : accepted) {
    auto p = app_page_path(url);
    ASSERT_TRUE(p.ok()) << url << ": " << p.error();
    EXPECT_EQ(*p, path) << url;
  }
  using namespace std::string_literals;
  // The `s` suffix keeps the full length of each literal. As a plain C string, "a\0b" would end at
  // the zero byte and test only "a". "HTTP:" shows that a scheme is recognised in capitals too.
  for (const std::string& url : {"https://example.com"s, "HTTP://example.com"s, "//example.com"s, "///x"s, "file:/etc/passwd"s,
                                "ardun://localhost/index.html"s, "a\\b"s, "a\0b"s, "a\x7f"s, "\tindex.html"s})
    EXPECT_FALSE(app_page_path(url).ok()) << url;
  // The text holds nothing but plain letters, so its length is the only ground for refusing it.
  EXPECT_FALSE(app_page_path(std::string(3000, 'a')).ok());
}

}  // namespace
}  // namespace ardun::commands
