#include "google_tasks/task_records.hpp"

namespace ardun {

namespace {

OrderedJson optional_text(const std::optional<std::string>& value) {
  if (!value) return nullptr;
  return *value;
}

}  // namespace

OrderedJson task_record_json(const TaskRecord& task) {
  OrderedJson j = OrderedJson::object();
  j["id"] = task.id;
  j["task_list_id"] = task.task_list_id;
  j["title"] = task.title;
  j["notes"] = optional_text(task.notes);
  j["due"] = optional_text(task.due);
  j["status"] = task.status;
  j["parent"] = optional_text(task.parent);
  j["position"] = optional_text(task.position);
  j["completed"] = task.completed;
  j["completed_at"] = optional_text(task.completed_at);
  return j;
}

OrderedJson task_list_record_json(const TaskListRecord& list) {
  OrderedJson j = OrderedJson::object();
  j["id"] = list.id;
  j["title"] = list.title;
  return j;
}

OrderedJson task_records_json(const std::vector<TaskRecord>& tasks) {
  OrderedJson a = OrderedJson::array();
  for (const auto& t : tasks) a.push_back(task_record_json(t));
  return a;
}

OrderedJson task_list_records_json(const std::vector<TaskListRecord>& lists) {
  OrderedJson a = OrderedJson::array();
  for (const auto& l : lists) a.push_back(task_list_record_json(l));
  return a;
}

std::string serialize_task_record(const TaskRecord& task) { return to_json_text(task_record_json(task)); }

std::string serialize_task_list_record(const TaskListRecord& list) {
  return to_json_text(task_list_record_json(list));
}

std::string serialize_task_records(const std::vector<TaskRecord>& tasks) {
  return to_json_text(task_records_json(tasks));
}

std::string serialize_task_list_records(const std::vector<TaskListRecord>& lists) {
  return to_json_text(task_list_records_json(lists));
}

}  // namespace ardun
