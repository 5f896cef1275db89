/*
 * Lets the front end add an event to the diagnostic log or open the log's folder, each as one job
 * on the blocking pool.
 */
#include "shell/commands/diagnostic_commands.hpp"

#include <utility>

#include "core/diagnostic_log.hpp"

namespace ardun {

namespace commands {

void handle_sync_record_diagnostic_event(Call call) {
  auto event = read_string_argument(call.inv, "event");
  if (!event.ok()) return call.fail(event.error());
  auto details = read_any_argument(call.inv, "details");
  if (!details.ok()) return call.fail(details.error());
  // Checked after both arguments are read, so a bad name with `details` missing is answered with
  // the missing key. A refused name never reaches the log.
  if (!is_valid_diagnostic_event_name(*event)) return call.fail(kInvalidDiagnosticEventNameText);
  App* app = call.app;
  run_blocking(std::move(call), [app, name = std::move(*event), details = std::move(*details)]() mutable -> Answer {
    write_diagnostic_event(*app, name, std::move(details));
    return OrderedJson(nullptr);
  });
}

void handle_sync_open_diagnostic_log_folder(Call call) {
  App* app = call.app;
  run_blocking(std::move(call), [app]() -> Answer {
    ARDUN_ASSIGN(std::string path, open_diagnostic_log_folder(*app));
    return OrderedJson(std::move(path));
  });
}

}  // namespace commands
}  // namespace ardun
