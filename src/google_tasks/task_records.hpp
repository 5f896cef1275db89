#pragma once
// The one form of a task and of a task list outside Google's replies: what the front end
// sees, what the cache builds from its rows, and the JSON text kept in `raw_json`.
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"

namespace ardun {

struct TaskRecord {
  std::string id;
  std::string task_list_id;
  std::string title;
  std::optional<std::string> notes;
  std::optional<std::string> due;
  std::string status;
  std::optional<std::string> parent;
  std::optional<std::string> position;
  bool completed = false;
  std::optional<std::string> completed_at;

  bool operator==(const TaskRecord&) const = default;
};

struct TaskListRecord {
  std::string id;
  std::string title;

  bool operator==(const TaskListRecord&) const = default;
};

// Fixed member order; absent optional texts are null. For embedding in larger replies.
OrderedJson task_record_json(const TaskRecord& task);
OrderedJson task_list_record_json(const TaskListRecord& list);
OrderedJson task_records_json(const std::vector<TaskRecord>& tasks);
OrderedJson task_list_records_json(const std::vector<TaskListRecord>& lists);

// Compact JSON text of the records above.
std::string serialize_task_record(const TaskRecord& task);
std::string serialize_task_list_record(const TaskListRecord& list);
std::string serialize_task_records(const std::vector<TaskRecord>& tasks);
std::string serialize_task_list_records(const std::vector<TaskListRecord>& lists);

}  // namespace ardun
