/*
 * Turns four front end calls (create, update, move and delete a task) into jobs for the blocking
 * pool. A handler first reads the window, the change's own arguments and the shared context from
 * the invocation, and answers with the first error it finds. Only then does it record the window
 * interaction and give run_blocking a job that owns its inputs. The job calls the matching
 * function of local_changes and turns the result into the JSON answer.
 */
#include "sync_engine/local_change_commands.hpp"

#include <utility>

#include "analytics/task_events.hpp"
#include "analytics/window_interaction.hpp"
#include "shell/command_records.hpp"
#include "shell/dispatcher.hpp"
#include "sync_engine/local_changes.hpp"

namespace ardun::commands {

namespace {

// The arguments every change carries after its own.
struct ChangeContext {
  // Only carried along here: it is compared with the current account later, in the job and under
  // the account lock.
  AccountExpectation expected;
  MutationOptions options;
};

// Missing options are not an error: ctx.options then keeps its default values. An error from
// either reader fails the whole call.
Result<ChangeContext> read_change_context(const Invocation& inv) {
  ChangeContext ctx;
  ARDUN_ASSIGN(ctx.expected, read_account_expectation_argument(inv));
  ARDUN_ASSIGN(auto options, deserialize_mutation_options(inv));
  if (options) ctx.options = std::move(*options);
  return ctx;
}

MutationAnalytics analytics_for(App& app, const std::string& window, const MutationOptions& options, bool subtask) {
  return build_mutation_analytics(app, window, options.entry_point, options.suppress, subtask);
}

}  // namespace

void handle_sync_create_task(Call call) {
  auto window = calling_window(call.inv);
  if (!window.ok()) return call.fail(window.error());
  auto input = deserialize_create_task_input(call.inv);
  if (!input.ok()) return call.fail(input.error());
  auto ctx = read_change_context(call.inv);
  if (!ctx.ok()) return call.fail(ctx.error());
  App& app = *call.app;
  // The parent argument alone decides between subtask and task, since a new task has no cached row
  // to look at.
  MutationAnalytics analytics = analytics_for(app, *window, ctx->options, input->parent.has_value());
  if (auto checked = check_create_input(*input); !checked.ok()) return call.fail(checked.error());
  record_window_interaction(app, analytics.surface);
  // Sent before the job starts, so an attempt counts even when the create then fails;
  // create_task_job reports that failure. The other three handlers send no attempt event.
  track_task_event(analytics, app, "adx_task_create_attempt", Json::object());
  // The job may outlive this function, so it owns its input, analytics and expectation by move.
  // Only app is held by reference, and it was taken from call before call itself is moved away.
  run_blocking(std::move(call), [&app, input = std::move(*input), analytics = std::move(analytics),
                                 expected = std::move(ctx->expected)]() -> Answer {
    ARDUN_ASSIGN(TaskRecord task, create_task_job(app, input, analytics, expected));
    return task_record_json(task);
  });
}

void handle_sync_update_task(Call call) {
  auto window = calling_window(call.inv);
  if (!window.ok()) return call.fail(window.error());
  auto input = deserialize_update_task_input(call.inv);
  if (!input.ok()) return call.fail(input.error());
  auto ctx = read_change_context(call.inv);
  if (!ctx.ok()) return call.fail(ctx.error());
  if (auto checked = check_task_reference(input->task_list_id, input->task_id); !checked.ok())
    return call.fail(checked.error());
  App& app = *call.app;
  // The false is provisional: update_task_locally sets the task kind from the cached row, which is
  // read only inside the job. Move and delete do the same.
  MutationAnalytics analytics = analytics_for(app, *window, ctx->options, false);
  record_window_interaction(app, analytics.surface);
  run_blocking(std::move(call), [&app, input = std::move(*input), analytics = std::move(analytics),
                                 expected = std::move(ctx->expected)]() -> Answer {
    ARDUN_ASSIGN(LocalUpdateResult result, update_task_locally(app, input, expected, analytics));
    return local_update_result_json(result);
  });
}

void handle_sync_move_task(Call call) {
  auto window = calling_window(call.inv);
  if (!window.ok()) return call.fail(window.error());
  auto input = deserialize_move_task_input(call.inv);
  if (!input.ok()) return call.fail(input.error());
  auto ctx = read_change_context(call.inv);
  if (!ctx.ok()) return call.fail(ctx.error());
  if (auto checked = check_task_reference(input->task_list_id, input->task_id); !checked.ok())
    return call.fail(checked.error());
  App& app = *call.app;
  MutationAnalytics analytics = analytics_for(app, *window, ctx->options, false);
  record_window_interaction(app, analytics.surface);
  run_blocking(std::move(call), [&app, input = std::move(*input), analytics = std::move(analytics),
                                 expected = std::move(ctx->expected)]() -> Answer {
    ARDUN_ASSIGN(TaskRecord task, move_task_locally(app, input, expected, analytics));
    return task_record_json(task);
  });
}

void handle_sync_delete_task(Call call) {
  auto window = calling_window(call.inv);
  if (!window.ok()) return call.fail(window.error());
  auto task_list_id = read_string_argument(call.inv, "taskListId");
  if (!task_list_id.ok()) return call.fail(task_list_id.error());
  auto task_id = read_string_argument(call.inv, "taskId");
  if (!task_id.ok()) return call.fail(task_id.error());
  auto ctx = read_change_context(call.inv);
  if (!ctx.ok()) return call.fail(ctx.error());
  if (auto checked = check_task_reference(*task_list_id, *task_id); !checked.ok()) return call.fail(checked.error());
  App& app = *call.app;
  MutationAnalytics analytics = analytics_for(app, *window, ctx->options, false);
  record_window_interaction(app, analytics.surface);
  run_blocking(std::move(call), [&app, task_list_id = std::move(*task_list_id), task_id = std::move(*task_id),
                                 analytics = std::move(analytics), expected = std::move(ctx->expected)]() -> Answer {
    ARDUN_TRY(delete_task_locally(app, task_list_id, task_id, analytics, expected));
    // A delete has no record to return, so success is answered with JSON null.
    return OrderedJson(nullptr);
  });
}

}  // namespace ardun::commands
