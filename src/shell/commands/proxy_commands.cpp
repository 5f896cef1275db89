/*
 * Reads and saves the proxy settings in pool jobs and answers both commands with the same JSON
 * form.
 */
#include "shell/commands/proxy_commands.hpp"

#include <utility>

#include "google_tasks/account_state.hpp"
#include "core/app.hpp"
#include "shell/command_records.hpp"

namespace ardun {

namespace commands {

void handle_google_proxy_config(Call call) {
  App* app = call.app;
  run_blocking(std::move(call), [app]() -> Answer { return proxy_config_json(load_proxy_config(*app)); });
}

void handle_google_save_proxy_config(Call call) {
  auto config = read_command_argument(call.inv, "config", google_proxy_config_record());
  if (!config.ok()) return call.fail(config.error());
  App* app = call.app;
  run_blocking(std::move(call), [app, config = std::move(*config)]() -> Answer {
    // Answers with the configuration that the save returned, not with the caller's input, so the
    // front end should show the reply rather than what it sent.
    ARDUN_ASSIGN(GoogleProxyConfig stored, save_proxy_config(*app, get_google_tasks_state(*app), config));
    return proxy_config_json(stored);
  });
}

}  // namespace commands

}  // namespace ardun
