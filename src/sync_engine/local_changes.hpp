#pragma once
// The local task changes: create, update, move and delete. Each runs on the blocking
// pool under the shared account lock, checks the account before it writes anything, and
// stores its cache change together with its queue row in one immediate transaction, or
// nothing. Google sees the change only when a later sync run pushes the row.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/task_events.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "google_tasks/task_records.hpp"
#include "sync_engine/task_changes.hpp"

namespace ardun {

class App;

inline constexpr std::string_view kTaskTitleEmptyText = "Task title cannot be empty";
inline constexpr std::string_view kTaskListIdEmptyText = "Task list id cannot be empty";
inline constexpr std::string_view kTaskIdEmptyText = "Task id cannot be empty";
inline constexpr std::string_view kUpdateTaskNotCachedText = "本地缓存中没有找到要更新的任务";
inline constexpr std::string_view kMoveTaskNotCachedText = "Local cached task not found for move";

inline constexpr std::string_view kLocalTaskIdPrefix = "local-";
inline constexpr std::size_t kLocalTaskIdRandomLength = 16;

// The reply of an update: the task after it, and the id of the update_task row it
// queued (a snapshot whose mutation_sequence reaches it was taken after the update).
struct LocalUpdateResult {
  TaskRecord task;
  std::int64_t local_sequence = 0;
};

// The ten task members in order, then local_sequence.
OrderedJson local_update_result_json(const LocalUpdateResult& result);

// Checks made before anything is recorded. An empty list or task id would queue a row
// that Google can never accept, and the push stops at a failing row on every run.
Status check_create_input(const CreateTaskInput& input);
Status check_task_reference(std::string_view task_list_id, std::string_view task_id);

Result<TaskRecord> create_task_locally(App& app, const CreateTaskInput& input, const MutationAnalytics& analytics,
                                       const AccountExpectation& expected);
// The blocking job of a create: the local create, and its failure reported to analytics.
Result<TaskRecord> create_task_job(App& app, const CreateTaskInput& input, const MutationAnalytics& analytics,
                                   const AccountExpectation& expected);
// Queues delete_task in every case, also for a task the cache does not hold.
Status delete_task_locally(App& app, std::string_view task_list_id, std::string_view task_id,
                           const MutationAnalytics& analytics, const AccountExpectation& expected);
Result<LocalUpdateResult> update_task_locally(App& app, const UpdateTaskInput& input,
                                              const AccountExpectation& expected,
                                              const MutationAnalytics& analytics);
// Only queues the move: the cached row keeps its place until Google's result arrives.
Result<TaskRecord> move_task_locally(App& app, const MoveTaskInput& input, const AccountExpectation& expected,
                                     const MutationAnalytics& analytics);


// The pieces of an update, apart from the store.
// The given members applied to the row; `now` is the completion time of a completing
// status. id, list, parent and position never change.
TaskRecord apply_task_update(TaskRecord row, const UpdateTaskInput& input, std::string_view now);
// Names of the given members, in the order title, notes, due, status.
std::vector<std::string> update_changed_fields(const UpdateTaskInput& input);

struct LocalUpdateEvent {
  std::string name;
  std::optional<std::string> change_kind;  // for adx_task_edit_local only
};
// The analytics event of an update, comparing the row before and after it.
std::optional<LocalUpdateEvent> choose_update_event(const TaskRecord& before, const TaskRecord& after);

}  // namespace ardun
