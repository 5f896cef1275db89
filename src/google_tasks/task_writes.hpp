#pragma once
// The four task changes on Google: insert, patch (confirmed from Google's reply), move
// and delete. Each makes exactly one request (after the token, which may cost a
// refresh) and never retries; the callers decide about retries.
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"
#include "google_tasks/google_api.hpp"
#include "google_tasks/task_records.hpp"
#include "shell/command_records.hpp"

namespace ardun {

class App;
struct GoogleTasksState;

inline constexpr std::string_view kInsertTaskFailure = "新增 Google 任务失败";
inline constexpr std::string_view kPatchTaskFailure = "更新 Google 任务失败";
inline constexpr std::string_view kMoveTaskFailure = "移动 Google 任务失败";
inline constexpr std::string_view kDeleteTaskFailure = "删除 Google 任务失败";
inline constexpr const char* kTaskUpdateRemoteResultEvent = "task_update_remote_result";

// "{base}/lists/{list}/tasks/{task}" with both ids checked and encoded for `operation`.
Result<std::string> build_task_url(std::string_view base, std::string_view operation, std::string_view task_list_id,
                                   std::string_view task_id);

// The bodies sent (free-form objects, so their members go out in byte order).
Json insert_task_body(const CreateTaskInput& input);
Json patch_task_body(const UpdateTaskInput& input);
// The query pairs of an insert or a move: "parent", then "previous", each when not empty.
GoogleQuery task_position_query(const std::optional<std::string>& parent, const std::optional<std::string>& previous);

// Sends and reads one task object from the reply.
Result<GoogleTaskItem> read_google_task_response(GoogleHttpClient& client, const GoogleHttpRequest& request,
                                                 std::string_view operation);

Result<TaskRecord> insert_google_task(App& app, GoogleTasksState& state, CreateTaskInput input);
// Answers Google's copy only when it shows the change (same id, every sent field);
// otherwise "REMOTE_UPDATE_NOT_CONFIRMED". Every read reply is logged as
// "task_update_remote_result".
Result<TaskRecord> patch_google_task(App& app, GoogleTasksState& state, UpdateTaskInput input);
Result<TaskRecord> move_google_task(App& app, GoogleTasksState& state, MoveTaskInput input);
Status delete_google_task(App& app, GoogleTasksState& state, std::string task_list_id, std::string task_id);

}  // namespace ardun
