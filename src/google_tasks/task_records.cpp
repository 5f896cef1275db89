#include "google_tasks/task_records.hpp"

#include "common/text.hpp"
#include "sync_engine/task_changes.hpp"

namespace ardun {

OrderedJson task_record_json(const TaskRecord& task) {
  OrderedJson j = OrderedJson::object();
  j["id"] = task.id;
  j["task_list_id"] = task.task_list_id;
  j["title"] = task.title;
  j["notes"] = json_or_null<OrderedJson>(task.notes);
  j["due"] = json_or_null<OrderedJson>(task.due);
  j["status"] = task.status;
  j["parent"] = json_or_null<OrderedJson>(task.parent);
  j["position"] = json_or_null<OrderedJson>(task.position);
  j["completed"] = task.completed;
  j["completed_at"] = json_or_null<OrderedJson>(task.completed_at);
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

template <class Buffer>
void write_task_record(BasicJsonTextWriter<Buffer>& w, const TaskRecord& task) {
  w.raw(R"({"id":)");
  w.string(task.id);
  w.raw(R"(,"task_list_id":)");
  w.string(task.task_list_id);
  w.raw(R"(,"title":)");
  w.string(task.title);
  w.raw(R"(,"notes":)");
  w.optional_string(task.notes);
  w.raw(R"(,"due":)");
  w.optional_string(task.due);
  w.raw(R"(,"status":)");
  w.string(task.status);
  w.raw(R"(,"parent":)");
  w.optional_string(task.parent);
  w.raw(R"(,"position":)");
  w.optional_string(task.position);
  w.raw(R"(,"completed":)");
  w.boolean(task.completed);
  w.raw(R"(,"completed_at":)");
  w.optional_string(task.completed_at);
  w.raw('}');
}
template void write_task_record(JsonTextWriter&, const TaskRecord&);
template void write_task_record(JsonStringWriter&, const TaskRecord&);

// task_record_json's text, written directly: every synced task's raw_json is one.
std::string serialize_task_record(const TaskRecord& task) {
  std::string out;
  out.reserve(160 + task.title.size() + (task.notes ? task.notes->size() : 0));
  JsonStringWriter w(out);
  write_task_record(w, task);
  return out;
}

std::string serialize_task_list_record(const TaskListRecord& list) {
  return to_json_text(task_list_record_json(list));
}

std::string serialize_task_records(const std::vector<TaskRecord>& tasks) {
  return to_json_text(task_records_json(tasks));
}

std::string serialize_task_list_records(const std::vector<TaskListRecord>& lists) {
  return to_json_text(task_list_records_json(lists));
}

const json::Record<GoogleTaskListItem>& google_task_list_item_record() {
  using R = GoogleTaskListItem;
  static const json::Record<R> r{"GoogleTaskListItem",
                                 {
                                     json::required_text("id", &R::id),
                                     json::required_text("title", &R::title),
                                 }};
  return r;
}

const json::Record<TaskListsResponse>& task_lists_response_record() {
  using R = TaskListsResponse;
  static const json::Record<R> r{
      "TaskListsResponse",
      {
          json::optional("items", &R::items, json::array_of(json::record(google_task_list_item_record()))),
          json::optional_text("nextPageToken", &R::nextPageToken),
      }};
  return r;
}

const json::Record<GoogleTaskItem>& google_task_item_record() {
  using R = GoogleTaskItem;
  static const json::Record<R> r{"GoogleTaskItem",
                                 {
                                     json::required_text("id", &R::id),
                                     json::optional_text("title", &R::title),
                                     json::optional_text("notes", &R::notes),
                                     json::optional_text("due", &R::due),
                                     json::optional_text("status", &R::status),
                                     json::optional_text("parent", &R::parent),
                                     json::optional_text("position", &R::position),
                                     json::optional_text("completed", &R::completed),
                                 }};
  return r;
}

const json::Record<TasksResponse>& tasks_response_record() {
  using R = TasksResponse;
  static const json::Record<R> r{
      "TasksResponse",
      {
          json::optional("items", &R::items, json::array_of(json::record(google_task_item_record()))),
          json::optional_text("nextPageToken", &R::nextPageToken),
      }};
  return r;
}

Result<TaskListsResponse> read_task_lists_response(std::string_view body) {
  return json::read_text(body, task_lists_response_record());
}

Result<TasksResponse> read_tasks_response(std::string_view body) {
  return json::read_text(body, tasks_response_record());
}

Result<GoogleTaskItem> read_google_task_item(std::string_view body) {
  return json::read_text(body, google_task_item_record());
}

TaskRecord map_google_task_item(GoogleTaskItem item, std::string task_list_id) {
  TaskRecord t;
  t.id = std::move(item.id);
  t.task_list_id = std::move(task_list_id);
  t.title = item.title ? std::move(*item.title) : std::string();
  t.notes = std::move(item.notes);
  t.due = std::move(item.due);
  t.status = item.status ? std::move(*item.status) : std::string("needsAction");
  t.parent = std::move(item.parent);
  t.position = std::move(item.position);
  t.completed = t.status == "completed";
  t.completed_at = std::move(item.completed);
  return t;
}

TaskListRecord map_google_task_list_item(GoogleTaskListItem item) {
  return TaskListRecord{std::move(item.id), std::move(item.title)};
}

std::optional<std::string> normalize_task_due(const std::optional<std::string>& due) {
  if (!due) return std::nullopt;
  std::string_view trimmed = trim_unicode_white_space(*due);
  if (trimmed.empty()) return std::nullopt;
  std::string out(trimmed);
  if (out.find('T') == std::string::npos) out += "T00:00:00.000Z";
  return out;
}

std::string_view due_comparison_prefix(std::string_view due) {
  constexpr std::size_t kDateBytes = 10;
  if (due.size() <= kDateBytes) return due;
  // A continuation byte right after the cut means the cut would split a character.
  if ((static_cast<unsigned char>(due[kDateBytes]) & 0xC0) == 0x80) return due;
  return due.substr(0, kDateBytes);
}

bool remote_task_matches_create(const TaskRecord& remote, const CreateTaskInput& create) {
  UpdateTaskInput fields;
  fields.title = create.title;
  fields.notes = create.notes.value_or(std::string());
  fields.due = create.due.value_or(std::string());
  fields.status = "needsAction";
  return remote.parent == create.parent && remote_task_matches_update(remote, fields);
}

bool remote_task_matches_update(const TaskRecord& remote, const UpdateTaskInput& update) {
  if (update.title && *update.title != remote.title) return false;
  if (update.notes && *update.notes != remote.notes.value_or(std::string())) return false;
  if (update.due) {
    std::string sent = normalize_task_due(update.due).value_or(std::string());
    std::string_view shown = remote.due ? std::string_view(*remote.due) : std::string_view();
    if (due_comparison_prefix(sent) != due_comparison_prefix(shown)) return false;
  }
  if (update.status && *update.status != remote.status) return false;
  return true;
}

}  // namespace ardun
