#pragma once
// The account's Google Tasks as the sync run uses it: every call is made once, and after
// an authorisation failure ("auth_required") the cached token is dropped and the call is
// made exactly once more. The run holds the Google access lock; these take it again.
#include <string>
#include <vector>

#include "common/result.hpp"
#include "google_tasks/task_records.hpp"
#include "sync_engine/task_changes.hpp"
#include "sync_engine/task_remote.hpp"

namespace ardun {

class App;
struct GoogleTasksState;

class GoogleTaskRemote final : public TaskRemote {
 public:
  GoogleTaskRemote(App& app, GoogleTasksState& state) : app_(app), state_(state) {}

  Result<std::string> connected_account() override;
  Result<TaskRecord> insert(const CreateTaskInput& input) override;
  Result<TaskRecord> patch(const UpdateTaskInput& input) override;
  Result<TaskRecord> move(const MoveTaskInput& input) override;
  Status remove(const std::string& task_list_id, const std::string& task_id) override;
  Result<std::vector<TaskListRecord>> list_lists() override;
  Result<std::vector<TaskRecord>> list_tasks(const std::string& task_list_id) override;

 private:
  App& app_;
  GoogleTasksState& state_;
};

}  // namespace ardun
