#pragma once
// The framework's window commands that the front end needs for "quick-add": create it on
// one of the application's own pages, then show, hide, focus and close it; and the
// application's version. The permission table has already decided who may call them.
#include <optional>
#include <string>

#include "shell/commands.hpp"

namespace ardun::commands {

inline constexpr const char* kCreateWebviewWindowCommand = "plugin:webview|create_webview_window";
inline constexpr const char* kCreateWindowCommand = "plugin:window|create";
inline constexpr const char* kAppVersionCommand = "plugin:app|version";

// The answer of a served framework command, or none when `inv` names one that is not
// served here (or the platform has no window host).
std::optional<Answer> answer_framework_window_command(App& app, const Invocation& inv);

// The path on the application's own origin that a requested address names, without a
// leading "/"; "index.html" when it names no file. Anything that could leave the origin (a
// scheme, a host, a backslash, control characters) is refused.
Result<std::string> app_page_path(const std::string& url);

}  // namespace ardun::commands
