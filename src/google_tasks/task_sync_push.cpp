/*
 * Forwards the operations of a sync run to the matching Google calls, passing along the app and
 * the shared Google state. The account lookup goes straight through; the other operations run
 * inside one helper that inspects the first failure and may repeat the call. The lambdas capture
 * the arguments by reference, so a second attempt sends the same input as the first.
 */
#include "google_tasks/task_sync_push.hpp"

#include "core/sync_errors.hpp"
#include "google_tasks/access_tokens.hpp"
#include "google_tasks/account_state.hpp"
#include "google_tasks/task_reads.hpp"
#include "google_tasks/task_writes.hpp"

namespace ardun {

namespace {

// Makes the call; after an authorisation failure drops the cached token and makes it
// exactly once more.
template <class Call>
auto with_token_retry(GoogleTasksState& state, Call call) -> decltype(call()) {
  auto first = call();
  // A failure of another class is returned unchanged, so a change that may already have reached
  // Google is not sent twice here.
  if (first.ok() || classify_sync_error(first.error()) != kSyncErrorAuthRequired) return first;
  // If dropping the token fails, that error replaces the first one and no second call is made.
  ARDUN_TRY(invalidate_cached_access_token(state));
  return call();
}

}  // namespace


Result<std::string> GoogleTaskRemote::connected_account() { return require_connected_account(app_, state_); }

Result<TaskRecord> GoogleTaskRemote::insert(const CreateTaskInput& input) {
  return with_token_retry(state_, [&] { return insert_google_task(app_, state_, input); });
}

Result<TaskRecord> GoogleTaskRemote::patch(const UpdateTaskInput& input) {
  return with_token_retry(state_, [&] { return patch_google_task(app_, state_, input); });
}

Result<TaskRecord> GoogleTaskRemote::move(const MoveTaskInput& input) {
  return with_token_retry(state_, [&] { return move_google_task(app_, state_, input); });
}

Status GoogleTaskRemote::remove(const std::string& task_list_id, const std::string& task_id) {
  return with_token_retry(state_, [&] { return delete_google_task(app_, state_, task_list_id, task_id); });
}

Result<std::vector<TaskListRecord>> GoogleTaskRemote::list_lists() {
  return with_token_retry(state_, [&] { return list_google_task_lists(app_, state_); });
}

Result<std::vector<TaskRecord>> GoogleTaskRemote::list_tasks(const std::string& task_list_id) {
  return with_token_retry(state_, [&] { return list_google_tasks(app_, state_, task_list_id); });
}

}  // namespace ardun
