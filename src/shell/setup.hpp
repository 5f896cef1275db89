#pragma once
// The hook that runs once on the event loop when "main" exists: it prepares what needs
// the running application and builds the tray.
#include <cstdio>
#include <functional>

#include "common/result.hpp"
#include "core/app.hpp"

namespace ardun {

// Under the analytics state lock: the install kind from the pre-accounts database, then
// the persisted consent.
void bootstrap_analytics(App& app);

// Starts the activity tracker thread with `stores_ready`; a thread that cannot be made
// stops the program. None (tests of the hook alone) starts no tracker.
using TrackerStart = std::function<void(bool stores_ready)>;

// Only a tray that cannot be built fails it.
Status setup_app(App& app, const TrackerStart& start_tracker = {});

// Moves an enabled login-start entry of the former name to the current one. Each failure
// is one line "Ardun startup migration: <error>" on `err_out`.
void migrate_legacy_autostart(App& app, std::FILE* err_out = stderr);

}  // namespace ardun
