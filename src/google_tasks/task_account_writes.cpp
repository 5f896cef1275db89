#include "google_tasks/task_account_writes.hpp"

#include <utility>

#include "google_tasks/access_tokens.hpp"
#include "google_tasks/account_state.hpp"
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

}  // namespace ardun
