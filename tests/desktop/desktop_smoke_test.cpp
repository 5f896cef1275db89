// The real desktop host under a display (Xvfb when there is none): a window opens on the
// own scheme, its page's bridge answers commands and hears events, a window without the
// bridge has none, the tray builds, and a screenshot is taken.
#include <chrono>
#include <brotli/encode.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/app.hpp"
#include "platform/headless/headless_platform.hpp"
#include "platform/headless/headless_shell.hpp"
#include "platform/linux/desktop/desktop_host.hpp"
#include "shell/autostart.hpp"
#include "shell/dispatcher.hpp"
#include "shell/generated_context.hpp"
#include "shell/main_window.hpp"
#include "shell/setup.hpp"
#include "shell/tray.hpp"
#include "shell/window_commands.hpp"
#include "support/test_paths.hpp"
#include "xvfb_harness.hpp"

// Under the leak checker: the font and script-engine libraries keep caches for the life
// of the process, and the accessibility bus keeps its unsent messages; none of them is
// freed before exit, and none is ours.
extern "C" const char* __lsan_default_suppressions() {
  // The sanitizer runtime finds this function by its C name. A line hides leaks whose call stack
  // passes through a module that matches it; a leak with none of the three in its stack is still
  // reported.
  return "leak:libfontconfig.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n"
         "leak:libdbus-1.so\n";
}

namespace ardun {
namespace {

namespace fs = std::filesystem;
using platform::linux_desktop::DesktopHost;
using testing::have_program;
using testing::run_under_xvfb;

// Both halves of the WM_CLASS of the toplevel with this title, as the window manager reads
// them; empty when there is no such window.
std::string wm_class_of(const char* title) {
  std::string out;
  // The list is the caller's to free, but the windows in it are not, so g_list_free drops the
  // links alone.
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    GtkWindow* w = GTK_WINDOW(l->data);
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
    // A window that is not realized has no GdkWindow yet and so no property to read.
    if (g_strcmp0(gtk_window_get_title(w), title) != 0 || !gw) continue;
    GdkAtom type;
    gint format = 0, length = 0;
    guchar* data = nullptr;
    if (gdk_property_get(gw, gdk_atom_intern_static_string("WM_CLASS"), GDK_NONE, 0, 1024, FALSE, &type, &format,
                         &length, &data)) {
      // WM_CLASS holds two strings, each ended by a NUL. Assigning by length keeps both and their
      // NULs, where a plain C string copy would stop after the first.
      out.assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
      g_free(data);
    }
  }
  g_list_free(all);
  return out;
}

// The inline script is a probe: it changes the title if the page's policy lets it run. The module
// script runs after the document is parsed and reports the title it finds, so "smoke" means the
// inline one was blocked.
const char* const kIndex =
    "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>smoke</title>"
    "<link rel=\"stylesheet\" href=\"/assets/app-1a2b.css\">"
    "<script>document.title = 'inline script ran';</script>"
    "<script type=\"module\" src=\"/assets/app-1a2b.js\"></script></head>"
    "<body><div id=\"banner\">Ardun 桌面</div></body></html>";
const char* const kStyle =
    "body{margin:0;background:#1d6f42}#banner{font:64px sans-serif;color:#fff;padding:60px}";
// The steps form one promise chain, so each command starts only after the one before it has
// settled. Expected failures are caught and stored in out instead of breaking the chain, and
// smoke_done carries the whole record back to the test. The listener removes itself on its first
// event, and the array nested 10000 deep is there to be refused.
const char* const kScript = R"JS(
const out = { bridge: typeof window.ardun, title: document.title, events: [], channel: [] };
const progress = window.ardun.channel((message) => { out.channel.push(message); });
out.opened = window.open('https://example.invalid/') === null;
const unlisten = window.ardun.listen('smoke://event', (payload) => { out.events.push(payload); unlisten(); });
window.ardun.invoke('smoke_echo', { text: "q\" ' </script> \u2028 \\ é" })
  .then((v) => { out.echo = v; return window.ardun.invoke('smoke_emit_again'); })
  .then(() => window.ardun.invoke('smoke_channel', { onProgress: progress }))
  .then(() => window.ardun.invoke('no_such_command').catch((e) => { out.error = e; }))
  .then(() => {
    let deep = 0;
    for (let i = 0; i < 10000; i++) deep = [deep];
    return window.ardun.invoke('smoke_echo', { deep }).then(() => { out.deep_error = null; }, (e) => { out.deep_error = e; });
  })
  .then(() => window.ardun.invoke('exit_application'))
  .catch((e) => { out.exit_error = e; })
  .then(() => window.ardun.invoke('smoke_done', out));
)JS";
// The quick-add page closes its own window through the bridge.
const char* const kQuick = "<!doctype html><html><head><script src=\"/assets/quick.js\"></script></head></html>";
// The close waits for the reply to smoke_quick_loaded, so the test always learns of the load
// before the window goes away.
const char* const kQuickScript =
    "window.ardun.invoke('smoke_quick_loaded').then(() => window.ardun.invoke('plugin:window|close'));";
const char* const kPlain = "<!doctype html><html><head><script src=\"/assets/plain.js\"></script></head></html>";
// This page has no bridge to report through, so it puts its finding in the title. It tests the raw
// message handler as well as window.ardun, since a page could post to the handler directly.
const char* const kPlainScript =
    "document.title = typeof window.ardun + '/' + typeof (window.webkit && window.webkit.messageHandlers && "
    "window.webkit.messageHandlers.ardun);";

struct Packed {
  std::string path, mime, data, original;
};

// Built once on first use and not changed afterwards. asset_table keeps raw pointers into the data
// strings, so adding or removing entries later could leave those pointers dangling.
std::vector<Packed>& packed_assets() {
  static std::vector<Packed> assets = [] {
    std::vector<Packed> out;
    for (auto [path, mime, text] :
         {std::tuple{"/index.html", "text/html; charset=utf-8", kIndex},
          std::tuple{"/assets/app-1a2b.css", "text/css; charset=utf-8", kStyle},
          std::tuple{"/assets/app-1a2b.js", "text/javascript; charset=utf-8", kScript},
          std::tuple{"/plain.html", "text/html; charset=utf-8", kPlain},
          std::tuple{"/assets/plain.js", "text/javascript; charset=utf-8", kPlainScript},
          std::tuple{"/quick.html", "text/html; charset=utf-8", kQuick},
          std::tuple{"/assets/quick.js", "text/javascript; charset=utf-8", kQuickScript}}) {
      std::string original = text;
      std::string data(BrotliEncoderMaxCompressedSize(original.size()) + 16, '\0');
      // n goes in as the room available and comes out as the compressed size, which the resize
      // below then applies.
      size_t n = data.size();
      BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, original.size(),
                            reinterpret_cast<const uint8_t*>(original.data()), &n,
                            reinterpret_cast<uint8_t*>(data.data()));
      data.resize(n);
      out.push_back({path, mime, data, original});
    }
    return out;
  }();
  return assets;
}

// Calling packed_assets() while this table is being built means the packed strings are finished
// first and destroyed last, so the pointers hold for the table's whole life.
std::vector<EmbeddedAsset>& asset_table() {
  static std::vector<EmbeddedAsset> table = [] {
    std::vector<EmbeddedAsset> t;
    for (const Packed& p : packed_assets())
      t.push_back({p.path, p.mime, reinterpret_cast<const unsigned char*>(p.data.data()), p.data.size(),
                   p.original.size()});
    return t;
  }();
  return table;
}

TEST(DesktopSmoke, WindowBridgeTrayAndScreenshot) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    if (!have_program("xvfb-run")) GTEST_SKIP() << "no display and no xvfb-run";
    // Names this same test, so the child run finds a display and takes the path below; this
    // process only passes on its result.
    EXPECT_EQ(run_under_xvfb("DesktopSmoke.WindowBridgeTrayAndScreenshot"), 0);
    return;
  }

  testing::TempDir dir;
  platform::headless::RecordingOpener opener;
  auto created = DesktopHost::create(&opener, kAppIdentifier);
  ASSERT_TRUE(created.ok()) << created.error();
  DesktopHost& host = **created;
  auto context = build_generated_context(asset_table());
  ASSERT_TRUE(context.ok()) << context.error();
  host.set_context(*context);

  platform::headless::Folders folders(dir.path() / "data", dir.path() / "local");
  platform::headless::TestClock clock;
  platform::headless::HeadlessLoginStart login;
  // Exit requests are recorded, not carried out: this process is the test.
  platform::headless::HeadlessLoop exits;
  // The real host serves events, windows and tray; the remaining services are the headless ones
  // declared above. App gets pointers to them, so they must be declared before it and outlive it.
  App app(platform::Platform{.folders = &folders, .clock = &clock, .opener = &opener, .events = &host,
                                   .windows = &host, .tray = &host, .loop = &exits, .login_start = &login}, AppConfig{}, 2);
  app.manage(std::make_shared<AutostartPlugin>());
  App* a = &app;
  host.set_event_handler([a](const std::string& l, platform::WindowEvent e) { on_main_window_event(*a, l, e); });

  // One loop is run several times in turn: for the pages, for quick-add, for drawing and for the
  // screenshot. Each run lasts until some handler or timer quits it.
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::vector<std::string> callers;
  std::optional<Json> done;
  bool plain_loaded = false;
  // The first run needs both the main page's result and the plain page's load, which can come in
  // either order. Whichever comes second quits the loop: if the plain page is first, done is still
  // empty here and smoke_done does it.
  host.set_page_loaded_handler([&](const std::string& label) {
    if (label != "analytics-sender") return;
    plain_loaded = true;
    if (done) g_main_loop_quit(loop);
  });
  // Commands that start with smoke_ are answered here; the rest go to the real dispatcher with the
  // label of the calling window. Each call is noted in callers first, so the test can check which
  // windows used the bridge.
  host.set_route([&](const std::string& window, const std::string& command, Json args,
                     platform::linux_desktop::BridgeReply reply, platform::linux_desktop::ChannelOpener open_channel) {
    callers.push_back(window + " " + command);
    if (command.rfind("smoke_", 0) != 0)
      return commands::invoke_command(app, commands::Invocation{command, args, window, true}, std::move(reply));
    if (command == "smoke_echo") {
      (void)host.emit_to("main", "smoke://event", OrderedJson{{"n", 1}});
      (void)host.emit_to("quick-add", "smoke://event", OrderedJson{{"n", "not for main"}});
      return reply(OrderedJson{{"text", args.value("text", "")}});
    }
    if (command == "smoke_channel") {
      // Messages on a channel reach the page before the reply does.
      auto id = commands::channel_id(args.value("onProgress", Json()));
      // Without a usable channel id there is nothing to send on, so the page gets an error and its
      // chain ends before smoke_done.
      if (!id) return reply(Error{"no channel"});
      auto channel = open_channel(*id);
      (void)channel->send(OrderedJson{{"downloaded", 1}, {"total", 2}});
      (void)channel->send(OrderedJson{{"stage", "verified"}});
      return reply(OrderedJson());
    }
    // By now the page has dropped its listener after n = 1, so this second event must not show up
    // in out.events.
    if (command == "smoke_emit_again") {
      (void)host.emit_to("main", "smoke://event", OrderedJson{{"n", 2}});
      return reply(OrderedJson());
    }
    // Ends the second run of the loop. The reply goes first because the page closes its window
    // only once it is answered.
    if (command == "smoke_quick_loaded") {
      reply(OrderedJson());
      g_main_loop_quit(loop);
      return;
    }
    if (command == "smoke_done") {
      // The result is stored before the loop can quit, since the checks after the run read it.
      done = args;
      reply(OrderedJson());
      if (plain_loaded) g_main_loop_quit(loop);
      return;
    }
    reply(Error{"unexpected " + command});
  });
  // Bounds the first run, so that a page that never reports fails the checks below instead of
  // hanging the test.
  g_timeout_add_seconds(60, [](gpointer l) -> gboolean { g_main_loop_quit(static_cast<GMainLoop*>(l)); return G_SOURCE_REMOVE; }, loop);

  ASSERT_TRUE(host.open_window(context->windows[0]).ok());
  // The desktop entry's StartupWMClass is the app id: both halves must equal it exactly.
  EXPECT_EQ(wm_class_of(context->windows[0].title.c_str()), std::string(kAppIdentifier) + '\0' + kAppIdentifier + '\0');
  // Opened with false as the last argument: this is the window whose page must find no bridge. Its
  // label is the one the page-loaded handler waits for.
  ASSERT_TRUE(host.open_window(WindowConfig{"analytics-sender", "plain.html", "", 200, 200, 0, 0}, false).ok());
  // A label can be open only once, so a second window for main is refused.
  EXPECT_FALSE(host.open_window(context->windows[0]).ok());
  ASSERT_TRUE(setup_app(app).ok());
  ASSERT_NE(app.try_state<TrayMenuItems>(), nullptr);
  {
    // With no tray host on the bus the indicator's stand-in icon reads past the end of the
    // icon theme's search path unless the icon folder is already in it.
    gchar** paths = nullptr;
    // No count is asked for, so the loop below relies on the NULL that ends the array. The array
    // is a copy and is freed with g_strfreev.
    gtk_icon_theme_get_search_path(gtk_icon_theme_get_default(), &paths, nullptr);
    bool listed = false;
    for (gchar** p = paths; p && *p; ++p) listed = listed || std::string(*p).ends_with("/com.korvanta.ardun/icons");
    g_strfreev(paths);
    EXPECT_TRUE(listed) << "the tray icon folder is not in the icon theme's search path";
  }
  EXPECT_TRUE(relabel_tray_menu(app, "zh").ok());
  // The page's commands are served while this runs, so everything the route uses has to be set up
  // by now.
  g_main_loop_run(loop);

  ASSERT_TRUE(done.has_value()) << "the page did not finish within 60 seconds";
  ASSERT_TRUE(plain_loaded) << "the page without the bridge did not load within 60 seconds";
  const Json& out = *done;
  EXPECT_EQ(out["bridge"], "object");
  EXPECT_EQ(out["title"], "smoke") << "an inline script ran despite the policy";
  EXPECT_EQ(out["opened"], true);
  EXPECT_EQ(out["echo"], (Json{{"text", "q\" ' </script> \u2028 \\ é"}}));
  // Only n = 1 is there: n = 2 came after the page stopped listening, and the other event was
  // addressed to quick-add.
  EXPECT_EQ(out["events"], (Json::array({OrderedJson{{"n", 1}}})));
  EXPECT_EQ(out["channel"].dump(), R"([{"downloaded":1,"total":2},{"stage":"verified"}])");
  EXPECT_EQ(out["error"], commands::not_allowed_text("no_such_command", "main"));
  EXPECT_EQ(out["deep_error"], "invalid invocation: recursion limit exceeded");
  EXPECT_FALSE(out.contains("exit_error"));
  // exit_application succeeded for the page, and the recording loop holds its code 0 while the
  // process goes on.
  EXPECT_EQ(exits.exit_code(), 0);
  // The page called window.open and got null; nothing may have reached the opener either.
  EXPECT_TRUE(opener.opened().empty());
  // Has to be checked before the quick-add page runs, because that page adds calls under its own
  // label.
  for (const auto& c : callers) EXPECT_EQ(c.rfind("main ", 0), 0u) << c;
  // The title reaches the UI process after the load may already have finished.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       host.page_title("analytics-sender").empty() && std::chrono::steady_clock::now() < until;)
    g_main_context_iteration(nullptr, FALSE) || (g_usleep(10000), true);
  // Read only after the wait above, which turns the main context without blocking and sleeps 10 ms
  // when there is nothing to do, for at most 20 s.
  EXPECT_EQ(host.page_title("analytics-sender"), "undefined/undefined");

  // The window host drives the real window.
  EXPECT_TRUE(host.is_visible("main").value());
  ASSERT_TRUE(hide_main_window(app).ok());
  EXPECT_FALSE(host.is_visible("main").value());
  ASSERT_TRUE(show_main_window(app).ok());
  EXPECT_TRUE(host.is_visible("main").value());

  // The front end's quick-add window: made, closed and made again at once.
  auto framework = [&](const std::string& name, Json args) {
    std::optional<commands::Answer> answer;
    commands::invoke_command(app, commands::Invocation{name, std::move(args), "main", true},
                             [&](commands::Answer a) { answer.emplace(std::move(a)); });
    return answer ? std::move(*answer) : commands::Answer(Error{"no answer"});
  };
  const Json quick_add{{"options", {{"label", "quick-add"}, {"url", "plain.html"}, {"visible", false}}}};
  // No loop runs between the rounds, so the close must free the label at once or the second create
  // would find it taken.
  for (int round = 0; round < 2; ++round) {
    auto made = framework("plugin:webview|create_webview_window", quick_add);
    ASSERT_TRUE(made.ok()) << made.error();
    EXPECT_TRUE(host.exists("quick-add"));
    EXPECT_FALSE(host.is_visible("quick-add").value());
    auto closed = framework("plugin:window|close", Json{{"label", "quick-add"}});
    ASSERT_TRUE(closed.ok()) << closed.error();
    EXPECT_FALSE(host.exists("quick-add"));
  }
  EXPECT_TRUE(host.exists("main"));
  // The page of quick-add closes its own window.
  auto opened = framework("plugin:webview|create_webview_window",
                          Json{{"options", {{"label", "quick-add"}, {"url", "quick.html"}}}});
  ASSERT_TRUE(opened.ok()) << opened.error();
  bool waited_out = false;
  // The timer callback is a plain function pointer and cannot capture, so the loop and the flag
  // travel through this struct. The flag tells a time-out from a normal quit.
  struct Wait {
    GMainLoop* loop;
    bool* out;
  } wait{loop, &waited_out};
  guint timer = g_timeout_add_seconds(30, [](gpointer w) -> gboolean {
    *static_cast<Wait*>(w)->out = true;
    g_main_loop_quit(static_cast<Wait*>(w)->loop);
    return G_SOURCE_REMOVE;
  }, &wait);
  g_main_loop_run(loop);
  // A timer that has fired is already gone. One that has not is removed here, or it would set the
  // flag and cut short a later run of the loop.
  if (!waited_out) g_source_remove(timer);
  ASSERT_FALSE(waited_out) << "the quick-add page did not load within 30 seconds";
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       host.exists("quick-add") && std::chrono::steady_clock::now() < until;)
    g_main_context_iteration(nullptr, FALSE) || (g_usleep(10000), true);
  EXPECT_FALSE(host.exists("quick-add")) << "the quick-add page did not close its window";
  // The close came through the bridge from quick-add itself, not from a call made by the test.
  EXPECT_EQ(callers.back(), "quick-add plugin:window|close");
  EXPECT_TRUE(host.exists("main"));

  // Let the shown window draw, then take the screenshot.
  std::optional<Status> shot;
  // Written to the build folder and not to the temporary one, so the picture can still be looked
  // at after the test.
  std::string png = std::string(ARDUN_BINARY_DIR) + "/desktop-smoke.png";
  g_timeout_add(500, [](gpointer l) -> gboolean { g_main_loop_quit(static_cast<GMainLoop*>(l)); return G_SOURCE_REMOVE; }, loop);
  g_main_loop_run(loop);
  // The result arrives later through the callback, so shot and loop must stay alive until then. If
  // the 30 s timer ends the run first, shot stays empty and the assert below reports it.
  host.snapshot_png("main", png, [&](Status s) {
    shot = std::move(s);
    g_main_loop_quit(loop);
  });
  g_timeout_add_seconds(30, [](gpointer l) -> gboolean { g_main_loop_quit(static_cast<GMainLoop*>(l)); return G_SOURCE_REMOVE; }, loop);
  g_main_loop_run(loop);
  ASSERT_TRUE(shot.has_value()) << "no screenshot within 30 seconds";
  ASSERT_TRUE(shot->ok()) << shot->error();
  // Only a rough check that an image with some content was written; the pixels are not compared.
  EXPECT_GT(fs::file_size(png), 1000u);
}

}  // namespace
}  // namespace ardun
