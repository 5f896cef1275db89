#include "google_tasks/task_commands.hpp"

#include <utility>

#include "google_tasks/access_tokens.hpp"
#include "google_tasks/account_state.hpp"
#include "google_tasks/task_reads.hpp"
#include "google_tasks/task_writes.hpp"
#include "core/app.hpp"

namespace ardun {

namespace {

template <class Write>
auto for_account(App& app, GoogleTasksState& state, const GoogleAccountExpectation& expected, Write write)
    -> decltype(write()) {
  ARDUN_ASSIGN(LockGuard access, lock_google_access(state));
  ARDUN_TRY(check_google_account_expectation(app, state, expected));
  return write();
}

}  // namespace

Result<TaskRecord> create_google_task_for_account(App& app, GoogleTasksState& state, CreateTaskInput input,
                                                  const GoogleAccountExpectation& expected) {
  return for_account(app, state, expected, [&] { return insert_google_task(app, state, std::move(input)); });
}

Result<TaskRecord> update_google_task_for_account(App& app, GoogleTasksState& state, UpdateTaskInput input,
                                                  const GoogleAccountExpectation& expected) {
  return for_account(app, state, expected, [&] { return patch_google_task(app, state, std::move(input)); });
}

Result<TaskRecord> move_google_task_for_account(App& app, GoogleTasksState& state, MoveTaskInput input,
                                                const GoogleAccountExpectation& expected) {
  return for_account(app, state, expected, [&] { return move_google_task(app, state, std::move(input)); });
}

Status delete_google_task_for_account(App& app, GoogleTasksState& state, std::string task_list_id,
                                      std::string task_id, const GoogleAccountExpectation& expected) {
  return for_account(app, state, expected, [&] {
    return delete_google_task(app, state, std::move(task_list_id), std::move(task_id));
  });
}

namespace commands {

namespace {

// The direct writes: the write's own arguments, then `expectedContext`; the body runs
// `write(app, state, input, expected)` on the blocking pool.
template <class Input, class Write>
void run_google_write(Call call, Result<Input> (*read_input)(const Invocation&), Write write) {
  auto input = read_input(call.inv);
  if (!input.ok()) return call.fail(input.error());
  auto expected = deserialize_google_account_expectation(call.inv);
  if (!expected.ok()) return call.fail(expected.error());
  App* app = call.app;
  run_blocking(std::move(call), [app, write = std::move(write), input = std::move(*input),
                                 expected = std::move(*expected)]() mutable -> Answer {
    return write(*app, get_google_tasks_state(*app), std::move(input), expected);
  });
}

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
