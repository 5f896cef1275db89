// Windows and the tray on the headless host, driven as the user and the front end would.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "support/headless_host.hpp"

namespace ardun::testing {
namespace {

// Asks the host afresh and returns a copy, so a stored result does not follow later changes and
// tests call this again after each step. A label with no window gives null, which is how a closed
// window is recognised. Indexing that null gives null again, equal to neither true nor false, so a
// check on a vanished window fails.
Json window(HeadlessHost& host, const std::string& label) {
  HostAnswer a = host.host("windows");
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns one.
  EXPECT_TRUE(a.received && !a.error);
  for (const Json& w : a.value)
    if (w["label"] == label) return w;
  return Json();
}

// Stores from before they were created private are the user's own once the host is up.
TEST(HostShell, StartUpMakesOlderFoldersAndFilesPrivate) {
  namespace fs = std::filesystem;
  TempDir dir;
  const fs::path roaming = dir.path() / "roaming";
  const fs::path local = dir.path() / "local";
  const fs::path data = roaming / "com.korvanta.ardun";
  fs::create_directories(data / "accounts" / "k");
  fs::create_directories(local / "com.korvanta.ardun");
  // The unnamed stream closes at the end of the statement, so the file is on disk before its mode
  // is set.
  std::ofstream(data / "pellumo-diagnostic.jsonl") << "{}\n";
  std::ofstream(data / "accounts" / "k" / "google_tasks_cache.sqlite3");
  // Modes are set explicitly because those given at creation depend on the umask of whoever runs
  // the test.
  for (const fs::path& p : {data, data / "accounts", data / "accounts" / "k", local / "com.korvanta.ardun"})
    fs::permissions(p, fs::perms(0755));
  for (const fs::path& p : {data / "pellumo-diagnostic.jsonl", data / "accounts" / "k" / "google_tasks_cache.sqlite3"})
    fs::permissions(p, fs::perms(0644));

  // The host is started only now, as its start-up is what must tighten the modes.
  HeadlessHost host({"--roaming-base", roaming.string(), "--local-base", local.string()});
  ASSERT_TRUE(host.ready());
  auto mode = [](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    // The mask drops the file type bits, leaving a value such as 0700 for a folder.
    return st.st_mode & 0777;
  };
  for (const fs::path& p : {data, data / "accounts", data / "accounts" / "k", local / "com.korvanta.ardun"})
    EXPECT_EQ(mode(p), 0700u) << p;
  // The test did not create app_preferences.sqlite3. The host makes it during start-up, so this
  // covers new files as well as old ones.
  for (const fs::path& p : {data / "pellumo-diagnostic.jsonl", data / "accounts" / "k" / "google_tasks_cache.sqlite3",
                            data / "app_preferences.sqlite3"})
    EXPECT_EQ(mode(p), 0600u) << p;
}

TEST(HostShell, WithoutATrayNoneIsBuiltAndTheTrayCommandsChangeNothing) {
  HeadlessHost host({"--no-tray"});
  ASSERT_TRUE(host.ready());
  HostAnswer tray = host.host("tray");
  ASSERT_TRUE(tray.received);
  // The request is still answered without a tray; the answer is just empty.
  EXPECT_TRUE(tray.value["icon"].is_null());
  EXPECT_TRUE(tray.value["menu"].empty());
  EXPECT_TRUE(host.host("tray_menu", {{"item", "tray-new-task"}}).error.has_value());
  // Changing the language would relabel the tray menu. Here it must succeed and leave the menu
  // empty, as the second look at the tray checks.
  HostReply relabel = host.invoke("main", "sync_set_app_setting", {{"key", "pellumoLanguage"}, {"value", "zh"}});
  EXPECT_TRUE(relabel.ok) << relabel.error;
  EXPECT_TRUE(host.host("tray").value["menu"].empty());
  EXPECT_EQ(host.close_stdin_and_wait().status, 0);
}

TEST(HostShell, MinimiseHidesMainToTheTrayAndTheTrayBringsItBack) {
  HeadlessHost host;
  Json main = window(host, "main");
  EXPECT_EQ(main["visible"], true);
  EXPECT_EQ(main["width"], 1440);
  HostAnswer tray = host.host("tray");
  ASSERT_TRUE(tray.received);
  EXPECT_EQ(tray.value["icon"]["id"], "main-tray");
  EXPECT_EQ(tray.value["menu"].size(), 4u);

  ASSERT_FALSE(host.host("minimize", {{"window", "main"}}).error);
  main = window(host, "main");
  EXPECT_EQ(main["visible"], false);
  // Hidden to the tray means gone from the taskbar too, not merely minimised.
  EXPECT_EQ(main["skip_taskbar"], true);

  // New task leaves it hidden; a left click on the icon shows it.
  ASSERT_FALSE(host.host("tray_menu", {{"item", "tray-new-task"}}).error);
  // The event is awaited before visibility is checked, so the check comes after the menu choice
  // has taken effect.
  auto e = host.wait_for_event("pellumo://tray-new-task");
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->window, "main");
  EXPECT_EQ(window(host, "main")["visible"], false);
  // A right click opens the menu and leaves the window alone.
  ASSERT_FALSE(host.host("tray_icon", {{"kind", "click"}, {"button", "right"}}).error);
  EXPECT_EQ(window(host, "main")["visible"], false);
  ASSERT_FALSE(host.host("tray_icon", {{"kind", "click"}, {"button", "left"}}).error);
  main = window(host, "main");
  EXPECT_EQ(main["visible"], true);
  EXPECT_EQ(main["minimized"], false);
  EXPECT_EQ(main["focused"], true);
  // Only the right click counts: neither the left click nor the chosen menu item opened the menu,
  // so the number is 1.
  EXPECT_EQ(host.host("tray").value["menu_opened"], 1);
  EXPECT_EQ(host.close_stdin_and_wait().status, 0);
}

TEST(HostShell, WindowCommandsFromQuickAddAndQuitFromTheTray) {
  HeadlessHost host;
  ASSERT_FALSE(host.host("create_window", {{"label", "quick-add"}, {"url", "index.html#quick-add"}}).error);
  // The label is already in use, so a second window under it is refused.
  EXPECT_TRUE(host.host("create_window", {{"label", "quick-add"}}).error.has_value());

  HostReply r = host.invoke("quick-add", "toggle_main_window");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(window(host, "main")["visible"], false);
  // Quick-add may toggle the main window but not end the application. The toggle after this also
  // shows that the host is still running.
  r = host.invoke("quick-add", "exit_application");
  EXPECT_EQ(r.error, "只有主窗口可以关闭应用");
  r = host.invoke("quick-add", "toggle_main_window");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(window(host, "main")["visible"], true);

  ASSERT_FALSE(host.host("tray_menu", {{"item", "tray-quit"}}).error);
  // Quit has already told the host to end; this call collects the status and the last line.
  HostExit exit = host.close_stdin_and_wait();
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(exit.exit_line, 0);
  EXPECT_TRUE(exit.exit_line_last);
}

TEST(HostShell, TheFrontEndCreatesShowsAndClosesQuickAddAndItsPageHearsEvents) {
  HeadlessHost host;
  // Here the page itself creates the window through the framework command, not the test through a
  // host request as above.
  HostReply r = host.invoke("main", "plugin:webview|create_webview_window",
                            {{"options", {{"label", "quick-add"}, {"url", "index.html#/quick-add"}, {"visible", false},
                                          {"width", 480}, {"height", 320}}}});
  ASSERT_TRUE(r.ok) << r.error;
  Json quick = window(host, "quick-add");
  EXPECT_EQ(quick["url"], "index.html#/quick-add");
  EXPECT_EQ(quick["visible"], false);
  EXPECT_EQ(quick["width"], 480);
  r = host.invoke("main", "plugin:webview|create_webview_window",
                  {{"options", {{"label", "settings"}, {"url", "index.html"}}}});
  EXPECT_EQ(r.error, "window `settings` cannot be created from a page; only `quick-add` can");

  for (const char* command : {"plugin:window|show", "plugin:window|set_focus"})
    ASSERT_TRUE(host.invoke("main", command, {{"label", "quick-add"}}).ok) << command;
  quick = window(host, "quick-add");
  EXPECT_EQ(quick["visible"], true);
  EXPECT_EQ(quick["focused"], true);
  // Focus moves to quick-add, so main has to lose it.
  EXPECT_EQ(window(host, "main")["focused"], false);
  EXPECT_EQ(host.invoke("quick-add", "plugin:window|hide", {{"label", "main"}}).error,
            "command `plugin:window|hide` cannot act on window `main`; only `quick-add` can be managed");
  EXPECT_EQ(window(host, "main")["visible"], true);

  // The new window's page hears what is sent to every page.
  ASSERT_TRUE(host.invoke("main", "google_sign_out").ok);
  // Idle is awaited so that the event has reached both windows before the list is read.
  ASSERT_TRUE(host.idle());
  // A set records which windows heard the event, not how often.
  std::set<std::string> heard;
  for (const HostEvent& e : host.events())
    if (e.name == "ardun://google-account-changed") heard.insert(e.window);
  EXPECT_EQ(heard, (std::set<std::string>{"main", "quick-add"}));

  // No label is given, so the command acts on the window that calls it.
  ASSERT_TRUE(host.invoke("quick-add", "plugin:window|close").ok);
  EXPECT_TRUE(window(host, "quick-add").is_null());
  EXPECT_EQ(host.invoke("main", "plugin:window|show", {{"label", "quick-add"}}).error, "window not found: quick-add");
  EXPECT_EQ(host.close_stdin_and_wait().status, 0);
}

TEST(HostShell, ExitApplicationFromMainAnswersThenEndsTheHost) {
  HeadlessHost host;
  Json id = host.send_invoke("main", "exit_application");
  // The reply must arrive although the command ends the host, so it has to be written before the
  // exit line.
  HostReply r = host.wait_reply(id);
  ASSERT_TRUE(r.received);
  EXPECT_TRUE(r.ok);
  HostExit exit = host.close_stdin_and_wait();
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(exit.exit_line, 0);
}

TEST(HostShell, ProductPagesGoToTheBrowser) {
  HeadlessHost host({"--site-base", "https://site.test"});
  // The page is a key, not a path: privacy-zh becomes /zh/privacy/ under the site base.
  HostReply r = host.invoke("main", "open_product_page", {{"page", "privacy-zh"}});
  ASSERT_TRUE(r.ok) << r.error;
  // The opened address is reported apart from the reply, so it is awaited separately.
  auto opened = host.wait_for_opened();
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(*opened, "https://site.test/zh/privacy/");
  EXPECT_FALSE(host.invoke("quick-add", "open_product_page", {{"page", "download"}}).ok);
}

}  // namespace
}  // namespace ardun::testing
