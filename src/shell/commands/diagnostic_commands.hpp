#pragma once
// The front end's two doors to the diagnostic log: adding an event of its own and
// opening the log's folder in the file manager.
#include "core/diagnostic_folder.hpp"
#include "shell/commands.hpp"

namespace ardun {

inline constexpr const char* kInvalidDiagnosticEventNameText = "Invalid diagnostic event name";

namespace commands {

// Arguments `event` (string) and `details` (any JSON value, the key required); answers null.
void handle_sync_record_diagnostic_event(Call call);
// No arguments; answers the folder's path.
void handle_sync_open_diagnostic_log_folder(Call call);

}  // namespace commands
}  // namespace ardun
