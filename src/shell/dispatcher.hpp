#pragma once
// The road of one front-end call: the permission table, then the framework command sets
// or the application's dispatcher, then exactly one answer.
#include <string>
#include <string_view>

#include "shell/commands/command_table.hpp"
#include "shell/commands.hpp"
#include "shell/permissions.hpp"

namespace ardun::commands {

// The framework's own texts. Each names the command.
std::string not_allowed_text(std::string_view command, std::string_view window,
                             CallOrigin origin = CallOrigin::app_pages);
std::string not_found_text(std::string_view command);
std::string unsupported_framework_command_text(std::string_view command);
std::string not_a_window_text(std::string_view command);

// The label of the calling window, for handlers that use it; a call from a web view that
// is not a window of its own gets the framework's text.
Result<std::string> calling_window(const Invocation& inv);

// Where the dispatcher looks names up: the application's command table in the product,
// a table of their own in tests.
struct CommandLookup {
  Handler (*find_handler)(std::string_view name) = nullptr;
  WindowHandler (*find_window_handler)(std::string_view name) = nullptr;
};

CommandLookup application_commands();

enum class Dispatch { handled, not_handled };

// Matches the name of an application command and starts it. Handled: the call was taken
// (moved from) and exactly one answer follows, already sent for a window command, later
// for a task. Not handled: the call is left untouched for the caller to answer.
Dispatch dispatch_command(Call& call, const CommandLookup& lookup = application_commands());

// Everything the framework does with one invoke message: the permission check, the
// framework command sets (only the window commands of "quick-add" are served), then
// `dispatch_command`, and the
// not-found answer when the dispatcher does not know the name.
void invoke_command(App& app, Invocation inv, Reply reply, CallOrigin origin = CallOrigin::app_pages,
                    const CommandLookup& lookup = application_commands());

}  // namespace ardun::commands
