/*
 * Turns the front end's create, update, move and delete calls into local task changes. Each call
 * is first read into one request: window, input, expected account and options. It is then checked,
 * its analytics are built and the window's interaction is recorded, all before the change is
 * queued on the blocking pool. Update, move and delete share one template and differ only in their
 * reader and job; create has its own path because it has no task reference to check and also
 * tracks an attempt.
 */
#include "shell/commands/local_change_commands.hpp"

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
  AccountExpectation expected;
  // Keeps its default values when the call brings no options.
  MutationOptions options;
};

// The expected account is read before the options, so when both are bad the caller hears about the
// account.
Result<ChangeContext> read_change_context(const Invocation& inv) {
  ChangeContext ctx;
  ARDUN_ASSIGN(ctx.expected, read_account_expectation_argument(inv));
  ARDUN_ASSIGN(auto options, deserialize_mutation_options(inv));
  if (options) ctx.options = std::move(*options);
  return ctx;
}

// `subtask` is passed separately because only the create handler can tell it from its input.
MutationAnalytics analytics_for(App& app, const std::string& window, const MutationOptions& options, bool subtask) {
  return build_mutation_analytics(app, window, options.entry_point, options.suppress, subtask);
}

// What a change handler has read, in this order: the calling window, the change's own
// arguments, then the shared context.
template <typename Input>
struct ChangeRequest {
  std::string window;
  Input input;
  ChangeContext ctx;
};

// The order of the three reads decides which error a call with several faults gets: window, then
// input, then context. The input type is deduced from the reader's signature and must be
// default-constructible, since the request exists before it is filled.
template <typename Input>
Result<ChangeRequest<Input>> read_change_request(const Invocation& inv,
                                                 Result<Input> (*read_input)(const Invocation&)) {
  ChangeRequest<Input> request;
  ARDUN_ASSIGN(request.window, calling_window(inv));
  ARDUN_ASSIGN(request.input, read_input(inv));
  ARDUN_ASSIGN(request.ctx, read_change_context(inv));
  return request;
}

// A change to a task that already exists: check its reference, record the interaction
// and run `job(app, input, analytics, expected)` on the blocking pool.
template <typename Input, typename Job>
void run_existing_task_change(Call call, Result<Input> (*read_input)(const Invocation&), Job job) {
  auto request = read_change_request(call.inv, read_input);
  if (!request.ok()) return call.fail(request.error());
  // Needs an input type with `task_list_id` and `task_id`. A bad reference ends the call here,
  // before an interaction is recorded.
  if (auto checked = check_task_reference(request->input.task_list_id, request->input.task_id); !checked.ok())
    return call.fail(checked.error());
  // Refers to the app itself, not to the pointer inside the call, so it stays valid when the call
  // is moved into run_blocking. The app must outlive the job.
  App& app = *call.app;
  MutationAnalytics analytics = analytics_for(app, request->window, request->ctx.options, false);
  // Has to come before the capture below, which moves `analytics` away. The interaction counts
  // even if the change itself later fails.
  record_window_interaction(app, analytics.surface);
  run_blocking(std::move(call), [&app, input = std::move(request->input), analytics = std::move(analytics),
                                 expected = std::move(request->ctx.expected), job = std::move(job)]() -> Answer {
    return job(app, input, analytics, expected);
  });
}

}  // namespace

void handle_sync_create_task(Call call) {
  auto request = read_change_request(call.inv, &deserialize_create_task_input);
  if (!request.ok()) return call.fail(request.error());
  App& app = *call.app;
  // A create input with a parent counts as a subtask: `parent` set gives true, absent gives false.
  // Building this ahead of the input check records nothing yet.
  MutationAnalytics analytics =
      analytics_for(app, request->window, request->ctx.options, request->input.parent.has_value());
  if (auto checked = check_create_input(request->input); !checked.ok()) return call.fail(checked.error());
  record_window_interaction(app, analytics.surface);
  // Tracked only for input that passed the check, and before the job runs, so it marks an attempt
  // and not a created task.
  track_task_event(analytics, app, "adx_task_create_attempt", Json::object());
  run_blocking(std::move(call), [&app, input = std::move(request->input), analytics = std::move(analytics),
                                 expected = std::move(request->ctx.expected)]() -> Answer {
    ARDUN_ASSIGN(TaskRecord task, create_task_job(app, input, analytics, expected));
    return task_record_json(task);
  });
}

// The job lambdas here take the analytics before the expected account, while update_task_locally
// and move_task_locally take them the other way round.
void handle_sync_update_task(Call call) {
  run_existing_task_change(std::move(call), &deserialize_update_task_input,
                           [](App& app, const UpdateTaskInput& input, const MutationAnalytics& analytics,
                              const AccountExpectation& expected) -> Answer {
                             ARDUN_ASSIGN(LocalUpdateResult result, update_task_locally(app, input, expected, analytics));
                             return local_update_result_json(result);
                           });
}

void handle_sync_move_task(Call call) {
  run_existing_task_change(std::move(call), &deserialize_move_task_input,
                           [](App& app, const MoveTaskInput& input, const MutationAnalytics& analytics,
                              const AccountExpectation& expected) -> Answer {
                             ARDUN_ASSIGN(TaskRecord task, move_task_locally(app, input, expected, analytics));
                             return task_record_json(task);
                           });
}

void handle_sync_delete_task(Call call) {
  run_existing_task_change(std::move(call), &read_task_reference,
                           [](App& app, const TaskReference& ref, const MutationAnalytics& analytics,
                              const AccountExpectation& expected) -> Answer {
                             ARDUN_TRY(delete_task_locally(app, ref.task_list_id, ref.task_id, analytics, expected));
                             return OrderedJson(nullptr);
                           });
}

}  // namespace ardun::commands
