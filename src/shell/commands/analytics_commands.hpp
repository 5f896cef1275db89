#pragma once
// The front end's analytics commands.
#include "shell/commands.hpp"

namespace ardun::commands {

// No arguments; answers the consent and sender status.
void handle_analytics_status(Call call);
// `enabled` (boolean); runs in the handler task, not on the blocking pool.
void handle_analytics_set_enabled(Call call);
// `name` (string), `params` (any JSON value).
void handle_analytics_track(Call call);
// `language` (string); an interaction of the calling window.
void handle_analytics_interaction(Call call);

}  // namespace ardun::commands
