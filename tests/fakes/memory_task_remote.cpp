#include "fakes/memory_task_remote.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace ardun::testing {

namespace {

std::string where(const std::optional<std::string>& parent, const std::optional<std::string>& previous) {
  std::string out;
  if (parent) out += " parent=" + *parent;
  if (previous) out += " previous=" + *previous;
  return out;
}

std::string not_found(const std::string& what) { return "HTTP 404 Not Found: " + what; }

}  // namespace

void MemoryTaskRemote::add_list(std::string id, std::string title) {
  tasks_[id];
  lists_.push_back(TaskListRecord{std::move(id), std::move(title)});
}

void MemoryTaskRemote::add_task(TaskRecord task) {
  auto& tasks = tasks_[task.task_list_id];
  std::optional<std::string> last;
  if (!tasks.empty()) last = tasks.back().id;
  place(tasks, std::move(task), last);
}

void MemoryTaskRemote::fail_next(const std::string& method, std::string error, bool applied) {
  failures_[method].push_back(Failure{std::move(error), applied});
}

std::optional<MemoryTaskRemote::Failure> MemoryTaskRemote::take_failure(const std::string& method) {
  auto it = failures_.find(method);
  if (it == failures_.end() || it->second.empty()) return std::nullopt;
  Failure f = std::move(it->second.front());
  it->second.pop_front();
  return f;
}

std::vector<TaskRecord>* MemoryTaskRemote::list(const std::string& id) {
  auto it = tasks_.find(id);
  return it == tasks_.end() ? nullptr : &it->second;
}

TaskRecord* MemoryTaskRemote::find(const std::string& list_id, const std::string& id) {
  auto* tasks = list(list_id);
  if (!tasks) return nullptr;
  auto it = std::find_if(tasks->begin(), tasks->end(), [&](const TaskRecord& t) { return t.id == id; });
  return it == tasks->end() ? nullptr : &*it;
}

void MemoryTaskRemote::place(std::vector<TaskRecord>& tasks, TaskRecord task,
                             const std::optional<std::string>& previous) {
  auto at = tasks.begin();
  if (previous) {
    auto prev = std::find_if(tasks.begin(), tasks.end(), [&](const TaskRecord& t) { return t.id == *previous; });
    if (prev != tasks.end()) at = prev + 1;
  }
  tasks.insert(at, std::move(task));
  int n = 0;
  for (auto& t : tasks) {
    char buf[21];
    std::snprintf(buf, sizeof buf, "%020d", n++);
    t.position = buf;
  }
}

std::optional<TaskRecord> MemoryTaskRemote::task(const std::string& list_id, const std::string& id) const {
  auto it = tasks_.find(list_id);
  if (it == tasks_.end()) return std::nullopt;
  for (const auto& t : it->second)
    if (t.id == id) return t;
  return std::nullopt;
}

std::vector<std::string> MemoryTaskRemote::titles(const std::string& list_id) const {
  std::vector<std::string> out;
  if (auto it = tasks_.find(list_id); it != tasks_.end())
    for (const auto& t : it->second) out.push_back(t.title);
  return out;
}

std::vector<std::string> MemoryTaskRemote::writes() const {
  std::vector<std::string> out;
  for (const auto& c : calls_)
    if (c.starts_with("insert ") || c.starts_with("patch ") || c.starts_with("move ") || c.starts_with("remove "))
      out.push_back(c);
  return out;
}

Result<std::string> MemoryTaskRemote::connected_account() {
  calls_.push_back("connected_account");
  if (auto f = take_failure("connected_account")) return err(f->error);
  return account_;
}

Result<TaskRecord> MemoryTaskRemote::insert(const CreateTaskInput& input) {
  calls_.push_back("insert " + input.task_list_id + " " + input.title + where(input.parent, input.previous));
  auto failure = take_failure("insert");
  if (failure && !failure->applied) return err(failure->error);
  auto* tasks = list(input.task_list_id);
  if (!tasks) return err(not_found("list " + input.task_list_id));
  TaskRecord t;
  t.id = "g-" + std::to_string(next_id_++);
  t.task_list_id = input.task_list_id;
  t.title = input.title;
  t.notes = input.notes;
  t.due = input.due;
  t.status = "needsAction";
  t.parent = input.parent;
  place(*tasks, t, input.previous);
  if (failure) return err(failure->error);
  return *find(input.task_list_id, t.id);
}

Result<TaskRecord> MemoryTaskRemote::patch(const UpdateTaskInput& input) {
  calls_.push_back("patch " + input.task_list_id + " " + input.task_id);
  auto failure = take_failure("patch");
  if (failure && !failure->applied) return err(failure->error);
  TaskRecord* t = find(input.task_list_id, input.task_id);
  if (!t) return err(not_found("task " + input.task_id));
  if (input.title) t->title = *input.title;
  if (input.notes) t->notes = *input.notes;
  if (input.due) t->due = *input.due;
  if (input.status) {
    t->status = *input.status;
    t->completed = *input.status == "completed";
  }
  if (failure) return err(failure->error);
  return *t;
}

Result<TaskRecord> MemoryTaskRemote::move(const MoveTaskInput& input) {
  calls_.push_back("move " + input.task_list_id + " " + input.task_id + where(input.parent, input.previous));
  auto failure = take_failure("move");
  if (failure && !failure->applied) return err(failure->error);
  auto* tasks = list(input.task_list_id);
  TaskRecord* t = find(input.task_list_id, input.task_id);
  if (!t) return err(not_found("task " + input.task_id));
  TaskRecord moved = std::move(*t);
  tasks->erase(tasks->begin() + (t - tasks->data()));
  moved.parent = input.parent;
  place(*tasks, std::move(moved), input.previous);
  if (failure) return err(failure->error);
  return *find(input.task_list_id, input.task_id);
}

Status MemoryTaskRemote::remove(const std::string& task_list_id, const std::string& task_id) {
  calls_.push_back("remove " + task_list_id + " " + task_id);
  auto failure = take_failure("remove");
  if (failure && !failure->applied) return err(failure->error);
  auto* tasks = list(task_list_id);
  TaskRecord* t = find(task_list_id, task_id);
  if (!t) return err(not_found("task " + task_id));
  tasks->erase(tasks->begin() + (t - tasks->data()));
  if (failure) return err(failure->error);
  return {};
}

Result<std::vector<TaskListRecord>> MemoryTaskRemote::list_lists() {
  calls_.push_back("list_lists");
  if (auto f = take_failure("list_lists")) return err(f->error);
  return lists_;
}

Result<std::vector<TaskRecord>> MemoryTaskRemote::list_tasks(const std::string& task_list_id) {
  calls_.push_back("list_tasks " + task_list_id);
  if (auto f = take_failure("list_tasks")) return err(f->error);
  auto* tasks = list(task_list_id);
  if (!tasks) return err(not_found("list " + task_list_id));
  return *tasks;
}

}  // namespace ardun::testing
