#pragma once
// The hook that runs once on the event loop when "main" exists: it prepares what needs
// the running application and builds the tray.
#include <cstdio>

#include "common/result.hpp"
#include "core/app.hpp"

namespace ardun {

// Only a tray that cannot be built fails it.
Status setup_app(App& app);

// Moves an enabled login-start entry of the former name to the current one. Each failure
// is one line "Ardun startup migration: <error>" on `err_out`.
void migrate_legacy_autostart(App& app, std::FILE* err_out = stderr);

}  // namespace ardun
