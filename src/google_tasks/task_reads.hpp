#pragma once
// Every task list of the account, and every task of one list (completed and hidden ones
// included), all pages read before answering. Used by the listing commands and the sync
// run, which holds the Google access lock already.
#include <string>
#include <vector>

#include "common/result.hpp"
#include "google_tasks/task_records.hpp"

namespace ardun {

class App;
struct GoogleTasksState;

inline constexpr std::string_view kListTaskListsOperation = "获取 Google 任务列表失败";
inline constexpr std::string_view kListTasksOperation = "获取 Google 任务失败";

Result<std::vector<TaskListRecord>> list_google_task_lists(App& app, GoogleTasksState& state);
// Each record carries `task_list_id` as asked, whatever the reply says.
Result<std::vector<TaskRecord>> list_google_tasks(App& app, GoogleTasksState& state, std::string task_list_id);

}  // namespace ardun
