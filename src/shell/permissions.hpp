#pragma once
// Which window may call which command. The table is fixed when the program is built and
// is consulted before any handler runs: a name it does not list, or a window it does not
// list for that name, is refused without reaching the dispatcher.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace ardun::commands {

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kQuickAddWindow = "quick-add";

// Every entry is for the application's own embedded pages; remote web content may call
// nothing.
enum class ExecutionContext { local };

// Where a call came from, as the web-view host reports it.
enum class CallOrigin { app_pages, remote_content };

struct PermissionEntry {
  // An application command name, or "plugin:<set>|<command>" for a framework command.
  std::string_view key;
  // Exact window labels allowed to call; there are no patterns and no web-view labels.
  std::span<const std::string_view> windows;
  ExecutionContext context = ExecutionContext::local;
};

// The whole table, sorted by key in byte order.
std::span<const PermissionEntry> permission_table();

// The entry for `key`, or null when the table has none.
const PermissionEntry* find_permission(std::string_view key);

// True when the table lists `key` for `window` and the call comes from the application's
// own pages.
bool command_permitted(std::string_view key, std::string_view window, CallOrigin origin = CallOrigin::app_pages);

// The named permissions of an application command: "allow-<command>" and
// "deny-<command>", with every "_" of the name written as "-".
std::string allow_permission_id(std::string_view command);
std::string deny_permission_id(std::string_view command);

}  // namespace ardun::commands
