/*
 * Serves the task listings and the direct task changes. A listing goes straight to the blocking
 * pool, after reading a list id if it needs one. The four changes share run_google_write, which
 * takes a reader for the arguments and a function for the change, so a new change needs just those
 * two. Records come back as JSON, and a deletion answers null.
 */
#include "shell/commands/task_commands.hpp"

#include <utility>

#include "google_tasks/account_state.hpp"
#include "google_tasks/task_reads.hpp"
#include "google_tasks/task_writes.hpp"
#include "core/app.hpp"

namespace ardun {

namespace commands {

namespace {

// The direct writes: the write's own arguments, then `expectedContext`; the body runs
// `write(app, state, input, expected)` on the blocking pool.
template <class Input, class Write>
void run_google_write(Call call, Result<Input> (*read_input)(const Invocation&), Write write) {
  // Both reads must come before the call is moved into run_blocking, because they look into
  // call.inv. Bad arguments are reported ahead of a bad account expectation.
  auto input = read_input(call.inv);
  if (!input.ok()) return call.fail(input.error());
  auto expected = deserialize_google_account_expectation(call.inv);
  if (!expected.ok()) return call.fail(expected.error());
  // Copied out first: the order in which the arguments of run_blocking are evaluated is
  // unspecified, so a capture must not read from the moved call.
  App* app = call.app;
  run_blocking(std::move(call), [app, write = std::move(write), input = std::move(*input),
                                 expected = std::move(*expected)]() mutable -> Answer {
    return write(*app, get_google_tasks_state(*app), std::move(input), expected);
  });
}

// Shared ending of create, update and move: an error passes through as the answer, a record
// becomes JSON.
Answer record_answer(Result<TaskRecord> result) {
  ARDUN_ASSIGN(TaskRecord record, std::move(result));
  return task_record_json(record);
}

}  // namespace

void handle_google_task_lists(Call call) {
  App* app = call.app;
  run_blocking(std::move(call), [app]() -> Answer {
    ARDUN_ASSIGN(auto lists, list_google_task_lists(*app, get_google_tasks_state(*app)));
    return task_list_records_json(lists);
  });
}

void handle_google_tasks(Call call) {
  auto list_id = read_string_argument(call.inv, "taskListId");
  if (!list_id.ok()) return call.fail(list_id.error());
  App* app = call.app;
  // The lambda is mutable because the list id is moved out of its capture; a const capture would
  // be copied instead.
  run_blocking(std::move(call), [app, list_id = std::move(*list_id)]() mutable -> Answer {
    ARDUN_ASSIGN(auto tasks, list_google_tasks(*app, get_google_tasks_state(*app), std::move(list_id)));
    return task_records_json(tasks);
  });
}

void handle_google_create_task(Call call) {
  run_google_write(std::move(call), &deserialize_create_task_input,
                   [](App& app, GoogleTasksState& state, CreateTaskInput input, const GoogleAccountExpectation& expected) {
                     return record_answer(create_google_task_for_account(app, state, std::move(input), expected));
                   });
}

void handle_google_update_task(Call call) {
  run_google_write(std::move(call), &deserialize_update_task_input,
                   [](App& app, GoogleTasksState& state, UpdateTaskInput input, const GoogleAccountExpectation& expected) {
                     return record_answer(update_google_task_for_account(app, state, std::move(input), expected));
                   });
}

void handle_google_move_task(Call call) {
  run_google_write(std::move(call), &deserialize_move_task_input,
                   [](App& app, GoogleTasksState& state, MoveTaskInput input, const GoogleAccountExpectation& expected) {
                     return record_answer(move_google_task_for_account(app, state, std::move(input), expected));
                   });
}

void handle_google_delete_task(Call call) {
  // Deletion has no record to return, so it bypasses record_answer and spells out its return type,
  // since the error and the null are different types.
  run_google_write(std::move(call), &read_task_reference,
                   [](App& app, GoogleTasksState& state, TaskReference ref,
                      const GoogleAccountExpectation& expected) -> Answer {
                     ARDUN_TRY(delete_google_task_for_account(app, state, std::move(ref.task_list_id),
                                                              std::move(ref.task_id), expected));
                     return OrderedJson(nullptr);
                   });
}

}  // namespace commands

}  // namespace ardun
