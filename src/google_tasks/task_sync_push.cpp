#include "google_tasks/task_sync_push.hpp"

#include "google_tasks/account_state.hpp"
#include "google_tasks/task_writes.hpp"
#include "core/sync_errors.hpp"

namespace ardun {

namespace {

bool needs_new_token(std::string_view error) { return classify_sync_error(error) == kSyncErrorAuthRequired; }

template <class Call>
auto with_retry(GoogleTasksState& state, Call call) -> decltype(call()) {
  auto first = call();
  if (first.ok() || !needs_new_token(first.error())) return first;
  ARDUN_TRY(invalidate_cached_access_token(state));
  return call();
}

Status push_remote_delete_task(App& app, GoogleTasksState& state, const std::string& task_list_id,
                               const std::string& task_id) {
  return delete_google_task(app, state, task_list_id, task_id);
}

}  // namespace

Result<TaskRecord> insert_google_task_with_retry(App& app, GoogleTasksState& state, const CreateTaskInput& input) {
  return with_retry(state, [&] { return insert_google_task(app, state, input); });
}

Result<TaskRecord> patch_google_task_with_retry(App& app, GoogleTasksState& state, const UpdateTaskInput& input) {
  return with_retry(state, [&] { return patch_google_task(app, state, input); });
}

Result<TaskRecord> move_google_task_with_retry(App& app, GoogleTasksState& state, const MoveTaskInput& input) {
  return with_retry(state, [&] { return move_google_task(app, state, input); });
}

Status delete_google_task_with_retry(App& app, GoogleTasksState& state, const std::string& task_list_id,
                                     const std::string& task_id) {
  return with_retry(state, [&] { return push_remote_delete_task(app, state, task_list_id, task_id); });
}

}  // namespace ardun
