#pragma once
// What a sync run asks of the account's Google Tasks: whose account it is, the four task
// changes, and the lists and tasks to read back. Each call is one request as the run
// sees it; whatever the account needs around it (a token refreshed after Google refused
// the cached one) is the implementation's business. Google's implementation lives with
// the Tasks client; tests use one in memory.
#include <string>
#include <vector>

#include "common/result.hpp"
#include "google_tasks/task_records.hpp"
#include "sync_engine/task_changes.hpp"

namespace ardun {

class TaskRemote {
 public:
  virtual ~TaskRemote() = default;

  // The verified account the calls go to, or why there is none.
  virtual Result<std::string> connected_account() = 0;

  virtual Result<TaskRecord> insert(const CreateTaskInput& input) = 0;
  // Answers Google's copy only when it shows the change.
  virtual Result<TaskRecord> patch(const UpdateTaskInput& input) = 0;
  virtual Result<TaskRecord> move(const MoveTaskInput& input) = 0;
  virtual Status remove(const std::string& task_list_id, const std::string& task_id) = 0;

  virtual Result<std::vector<TaskListRecord>> list_lists() = 0;
  // Every task of the list, completed and hidden ones included.
  virtual Result<std::vector<TaskRecord>> list_tasks(const std::string& task_list_id) = 0;
};

}  // namespace ardun
