#pragma once
// The task writes as the sync run pushes queued changes: one call, and after an
// authorisation failure ("auth_required") the cached token is dropped and the call is
// made exactly once more. The run holds the Google access lock; these take it again.
#include <string>

#include "common/result.hpp"
#include "core/sync_errors.hpp"
#include "google_tasks/account_state.hpp"
#include "google_tasks/task_records.hpp"
#include "sync_engine/task_changes.hpp"

namespace ardun {

class App;

// Makes the call; after an authorisation failure drops the cached token and makes it
// exactly once more.
template <class Call>
auto with_token_retry(GoogleTasksState& state, Call call) -> decltype(call()) {
  auto first = call();
  if (first.ok() || classify_sync_error(first.error()) != kSyncErrorAuthRequired) return first;
  ARDUN_TRY(invalidate_cached_access_token(state));
  return call();
}

Result<TaskRecord> insert_google_task_with_retry(App& app, GoogleTasksState& state, const CreateTaskInput& input);
Result<TaskRecord> patch_google_task_with_retry(App& app, GoogleTasksState& state, const UpdateTaskInput& input);
Result<TaskRecord> move_google_task_with_retry(App& app, GoogleTasksState& state, const MoveTaskInput& input);
Status delete_google_task_with_retry(App& app, GoogleTasksState& state, const std::string& task_list_id,
                                     const std::string& task_id);

}  // namespace ardun
