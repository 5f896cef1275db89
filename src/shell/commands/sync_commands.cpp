/*
 * Turns the front end's sync request into one run of run_google_sync on the blocking pool.
 * Arguments, account generation and analytics epoch are gathered before the hand-over, and the job
 * receives them by value.
 */
#include "shell/commands/sync_commands.hpp"

#include <utility>

#include "analytics/event_pipeline.hpp"
#include "google_tasks/account_state.hpp"
#include "google_tasks/task_sync_push.hpp"
#include "shell/command_records.hpp"
#include "sync_engine/sync_run.hpp"

namespace ardun::commands {

void handle_sync_google_now(Call call) {
  auto trigger = read_optional_string_argument(call.inv, "trigger");
  if (!trigger.ok()) return call.fail(trigger.error());
  auto expected = read_optional_account_expectation(call.inv);
  if (!expected.ok()) return call.fail(expected.error());
  App* app = call.app;
  // The generation and the consent are those of the moment the front end asked.
  const std::uint64_t generation = get_google_tasks_state(*app).account_generation.load();
  std::string word = sync_trigger_word(*trigger);
  std::optional<std::string> epoch = capture_analytics_epoch(*app);
  run_blocking(std::move(call), [app, word = std::move(word), epoch = std::move(epoch), generation,
                                 expected = std::move(*expected)]() -> Answer {
    // Lives on the job's own stack, so it outlasts the run that borrows it. A failed run answers
    // with its error instead of a result.
    GoogleTaskRemote remote(*app, get_google_tasks_state(*app));
    ARDUN_ASSIGN(auto result, run_google_sync(*app, remote, word, epoch, generation, expected));
    return sync_run_result_json(std::move(result));
  });
}

}  // namespace ardun::commands
