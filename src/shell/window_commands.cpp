/*
 * Answers the shell's window commands and opens product pages in the system opener. The three
 * synchronous commands go through answer_window_command and return an Answer at once, whereas
 * open_product_page checks its call first and then leaves the opening to run_blocking.
 */
#include "shell/window_commands.hpp"

#include "shell/dispatcher.hpp"
#include "shell/main_window.hpp"

namespace ardun::commands {

static Answer null_or(Status s) {
  if (!s.ok()) return std::move(s).take_error();
  return OrderedJson();
}

// Hides the window only when it is both visible and not minimized. A window reported as visible
// but minimized is therefore shown, not hidden.
Answer toggle_main_window(App& app, const Invocation&) {
  platform::WindowHost& w = *app.platform().windows;
  if (!w.exists(kMainWindowLabel)) return err(kMainWindowMissingText);
  ARDUN_ASSIGN(bool visible, w.is_visible(kMainWindowLabel));
  ARDUN_ASSIGN(bool minimized, w.is_minimized(kMainWindowLabel));
  if (!visible || minimized) return null_or(show_main_window(app));
  return null_or(hide_main_window(app));
}

Answer hide_main_window_to_tray(App& app, const Invocation&) { return null_or(hide_main_window(app)); }

Answer exit_application(App& app, const Invocation& inv) {
  ARDUN_ASSIGN(std::string window, calling_window(inv));
  if (window != kMainWindowLabel) return err("只有主窗口可以关闭应用");
  app.platform().loop->request_exit(0);
  return OrderedJson();
}

// An empty optional means the name is not handled here, which differs from an Answer that holds an
// error.
std::optional<Answer> answer_window_command(App& app, const Invocation& inv) {
  if (inv.name == "toggle_main_window") return toggle_main_window(app, inv);
  if (inv.name == "hide_main_window_to_tray") return hide_main_window_to_tray(app, inv);
  if (inv.name == "exit_application") return exit_application(app, inv);
  return std::nullopt;
}

// Callers choose a key and never supply a path, so text from a page cannot become part of the
// opened URL.
std::optional<std::string> product_page_path(const std::string& page) {
  if (page == "download") return "/download/windows";
  if (page == "privacy-zh") return "/zh/privacy/";
  if (page == "privacy-en") return "/en/privacy/";
  return std::nullopt;
}

Status open_product_url(App& app, const std::string& path) {
  const std::string& origin = app.config().site_base;
  if (origin.empty()) return err("OPEN_FAILED");
  if (!app.platform().opener->open_url(origin + path).ok()) return err("OPEN_FAILED");
  return {};
}

void open_product_page(Call call) {
  const Invocation& inv = call.inv;
  auto window = calling_window(inv);
  if (!window.ok()) return call.fail(window.error());
  auto page = read_string_argument(inv, "page");
  if (!page.ok()) return call.fail(page.error());
  // Both arguments are read before this check, so a bad page argument is reported first, even for
  // another window.
  if (*window != kMainWindowLabel) return call.fail("WINDOW_FORBIDDEN");
  auto path = product_page_path(*page);
  if (!path) return call.fail("INVALID_PAGE");
  // Copied out before call is moved away; inv refers into call and must not be used after that
  // either.
  App* app = call.app;
  run_blocking(
      std::move(call), [app, p = *path]() -> Answer { return null_or(open_product_url(*app, p)); },
      TaskFailure::open_failed);
}

}  // namespace ardun::commands
