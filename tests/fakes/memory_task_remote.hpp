#pragma once
// Google's Tasks in memory behind the sync engine's TaskRemote, for push tests that need
// no HTTP: lists and tasks in Google's order, ids "g-1", "g-2"... for inserted tasks,
// scripted failures per call, and a log of every call.
//
//   MemoryTaskRemote remote("sub-1");
//   remote.add_list("L1", "Inbox");
//   remote.fail_next("patch", "更新 Google 任务失败：HTTP 500 Internal Server Error");
//   ... push ...
//   remote.writes()  // {"patch L1 a", ...}
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sync_engine/task_remote.hpp"

namespace ardun::testing {

class MemoryTaskRemote final : public TaskRemote {
 public:
  explicit MemoryTaskRemote(std::string account) : account_(std::move(account)) {}

  void add_list(std::string id, std::string title);
  // At the end of its list.
  void add_task(TaskRecord task);
  // The next call of `method` ("connected_account", "insert", "patch", "move", "remove",
  // "list_lists", "list_tasks") answers `error`; with `applied` the change is made first,
  // as when Google's answer is lost on the way back. Queued per method.
  void fail_next(const std::string& method, std::string error, bool applied = false);
  void set_account(std::string account) { account_ = std::move(account); }

  std::optional<TaskRecord> task(const std::string& list, const std::string& id) const;
  std::vector<std::string> titles(const std::string& list) const;
  // Every call in order: "connected_account", "insert L1 <title>[ parent=P][ previous=S]",
  // "patch L1 <id>", "move L1 <id>[ parent=P][ previous=S]", "remove L1 <id>",
  // "list_lists", "list_tasks L1".
  const std::vector<std::string>& calls() const { return calls_; }
  // The calls that change something, in order.
  std::vector<std::string> writes() const;

  Result<std::string> connected_account() override;
  Result<TaskRecord> insert(const CreateTaskInput& input) override;
  Result<TaskRecord> patch(const UpdateTaskInput& input) override;
  Result<TaskRecord> move(const MoveTaskInput& input) override;
  Status remove(const std::string& task_list_id, const std::string& task_id) override;
  Result<std::vector<TaskListRecord>> list_lists() override;
  Result<std::vector<TaskRecord>> list_tasks(const std::string& task_list_id) override;

 private:
  struct Failure {
    std::string error;
    bool applied = false;
  };
  std::optional<Failure> take_failure(const std::string& method);
  std::vector<TaskRecord>* list(const std::string& id);
  TaskRecord* find(const std::string& list, const std::string& id);
  // Puts `task` after `previous` among the list's tasks (first when none) and renumbers.
  void place(std::vector<TaskRecord>& tasks, TaskRecord task, const std::optional<std::string>& previous);

  std::string account_;
  std::vector<TaskListRecord> lists_;
  std::map<std::string, std::vector<TaskRecord>> tasks_;
  std::map<std::string, std::deque<Failure>> failures_;
  std::vector<std::string> calls_;
  int next_id_ = 1;
};

}  // namespace ardun::testing
