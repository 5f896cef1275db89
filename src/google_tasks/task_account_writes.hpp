#pragma once
// The four direct Google Tasks changes bound to the account the front end believes in
// (`expectedContext`).
#include <string>

#include "common/result.hpp"
#include "google_tasks/task_records.hpp"
#include "shell/command_records.hpp"

namespace ardun {

class App;
struct GoogleTasksState;

// Each holds the Google access lock from the account check until Google has answered
// the write, so no sign-in or sign-out can come between the two.
Result<TaskRecord> create_google_task_for_account(App& app, GoogleTasksState& state, CreateTaskInput input,
                                                  const GoogleAccountExpectation& expected);
Result<TaskRecord> update_google_task_for_account(App& app, GoogleTasksState& state, UpdateTaskInput input,
                                                  const GoogleAccountExpectation& expected);
Result<TaskRecord> move_google_task_for_account(App& app, GoogleTasksState& state, MoveTaskInput input,
                                                const GoogleAccountExpectation& expected);
Status delete_google_task_for_account(App& app, GoogleTasksState& state, std::string task_list_id,
                                      std::string task_id, const GoogleAccountExpectation& expected);

}  // namespace ardun
