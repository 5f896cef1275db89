#pragma once
// At every start: bring back the maker session of the signed-in Google account without
// asking the user, and report the outcome through the status. Nobody waits for it.
#include <functional>

#include "common/json.hpp"
#include "common/result.hpp"

namespace ardun {

class App;

// Spawned once by the setup hook; the task's result is dropped.
void spawn_startup_product_task(App& app);
void run_startup_product_restore(App& app);
// Runs the restore on the blocking pool; `done` gets its status or error text
// ("PRODUCT_STATE_UNAVAILABLE" when the job failed).
void spawn_product_restore(App& app, std::function<void(Result<OrderedJson>)> done);
// The restore itself, on the calling (blocking-pool) thread.
Result<OrderedJson> restore_product_account(App& app);

// The diagnostic code of a failed restore.
const char* restore_diagnostic_code(std::string_view failure_code);

}  // namespace ardun
