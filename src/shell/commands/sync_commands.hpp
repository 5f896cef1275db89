#pragma once
// The front end's request for a sync run.
#include "shell/commands.hpp"

namespace ardun::commands {

// `trigger` (optional string), `expectedContext` (optional); answers the run's result.
void handle_sync_google_now(Call call);

}  // namespace ardun::commands
