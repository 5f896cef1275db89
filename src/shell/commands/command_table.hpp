#pragma once
#include <string_view>

#include "shell/commands.hpp"

namespace ardun::commands {

// An asynchronous command's handler task: it owns the call until it has answered.
using Handler = void (*)(Call call);

// The handler of an application command, or null when the name is not one. Names are
// compared byte for byte; nothing is trimmed or folded.
Handler find_command_handler(std::string_view name);

// A window command: runs to its end on the calling thread and returns its answer.
using WindowHandler = Answer (*)(App& app, const Invocation& inv);

// The handler of one of the window commands that run inside the dispatcher, or null.
WindowHandler find_window_command_handler(std::string_view name);

}  // namespace ardun::commands
