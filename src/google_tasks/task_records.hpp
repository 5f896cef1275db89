#pragma once
// The one form of a task and of a task list outside Google's replies: what the front end
// sees, what the cache builds from its rows, and the JSON text kept in `raw_json`.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/json_reader.hpp"
#include "common/result.hpp"

namespace ardun {

struct CreateTaskInput;
struct UpdateTaskInput;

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
// task_record_json's text appended to a writer's buffer.
template <class Buffer>
void write_task_record(BasicJsonTextWriter<Buffer>& w, const TaskRecord& task);
extern template void write_task_record(JsonTextWriter&, const TaskRecord&);
extern template void write_task_record(JsonStringWriter&, const TaskRecord&);
std::string serialize_task_list_record(const TaskListRecord& list);
std::string serialize_task_records(const std::vector<TaskRecord>& tasks);
std::string serialize_task_list_records(const std::vector<TaskListRecord>& lists);

// ---- Google's replies ----
// Members carry Google's names. Texts are kept exactly as received; unknown members are
// skipped and null reads as absent (a list's `title` excepted: it must be a string).

struct GoogleTaskListItem {
  std::string id;
  std::string title;
  bool operator==(const GoogleTaskListItem&) const = default;
};

struct TaskListsResponse {
  std::optional<std::vector<GoogleTaskListItem>> items;
  std::optional<std::string> nextPageToken;
  bool operator==(const TaskListsResponse&) const = default;
};

struct GoogleTaskItem {
  std::string id;
  std::optional<std::string> title;
  std::optional<std::string> notes;
  std::optional<std::string> due;
  std::optional<std::string> status;
  std::optional<std::string> parent;
  std::optional<std::string> position;
  std::optional<std::string> completed;
  bool operator==(const GoogleTaskItem&) const = default;
};

struct TasksResponse {
  std::optional<std::vector<GoogleTaskItem>> items;
  std::optional<std::string> nextPageToken;
  bool operator==(const TasksResponse&) const = default;
};

const json::Record<GoogleTaskListItem>& google_task_list_item_record();
const json::Record<TaskListsResponse>& task_lists_response_record();
const json::Record<GoogleTaskItem>& google_task_item_record();
const json::Record<TasksResponse>& tasks_response_record();

// A whole reply body; the message ends " at line L column C".
Result<TaskListsResponse> read_task_lists_response(std::string_view body);
Result<TasksResponse> read_tasks_response(std::string_view body);
Result<GoogleTaskItem> read_google_task_item(std::string_view body);

// `task_list_id` is the list that was asked, whatever the reply says.
TaskRecord map_google_task_item(GoogleTaskItem item, std::string task_list_id);
TaskListRecord map_google_task_list_item(GoogleTaskListItem item);

// ---- due texts and update confirmation ----

// What a due becomes on its way to Google: trimmed (Unicode white space); blank gives
// none; a text without an upper-case "T" is a bare date and gets "T00:00:00.000Z".
std::optional<std::string> normalize_task_due(const std::optional<std::string>& due);

// First 10 bytes of a due, or the whole text when it is shorter or byte 10 ends inside
// a multi-byte character.
std::string_view due_comparison_prefix(std::string_view due);

// Whether Google's copy shows every field the update carries (ids are not compared).
// The due is compared as it was sent (normalize_task_due), so a padded or blank due
// can be confirmed; an absent due on either side counts as the empty text.
bool remote_task_matches_update(const TaskRecord& remote, const UpdateTaskInput& update);

// Whether a Google task is what this create would have made: the same title, notes, due
// (compared as for an update), status "needsAction" and parent (`create.parent` given as
// Google's id).
bool remote_task_matches_create(const TaskRecord& remote, const CreateTaskInput& create);

}  // namespace ardun
