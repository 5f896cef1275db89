/*
 * Turns local task changes into single Google requests made of a path, a session token, an
 * optional position query and, for insert and patch, a JSON body. Ids are checked before the
 * session is opened, so a bad id fails without any token work. Insert, patch and move read the
 * task that Google returns and map it to a record; patch also compares that record with what was
 * asked before it reports success.
 */
#include "google_tasks/task_writes.hpp"

#include "core/app.hpp"
#include "core/diagnostic_log.hpp"

namespace ardun {

namespace {

constexpr std::string_view kNotConfirmed = "REMOTE_UPDATE_NOT_CONFIRMED";

Json optional_text(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

const std::string& tasks_base(App& app) { return app.config().google.tasks_base; }

}  // namespace

Result<std::string> build_task_url(std::string_view base, std::string_view operation, std::string_view task_list_id,
                                   std::string_view task_id) {
  ARDUN_ASSIGN(std::string list, google_path_id(operation, task_list_id));
  ARDUN_ASSIGN(std::string task, google_path_id(operation, task_id));
  return std::string(base) + "/lists/" + list + "/tasks/" + task;
}

Json insert_task_body(const CreateTaskInput& input) {
  Json body = Json::object();
  body["title"] = input.title;
  if (input.notes) body["notes"] = *input.notes;
  // A blank due normalises to none and the member is left out; a patch sends null for the same
  // input.
  if (auto due = normalize_task_due(input.due)) body["due"] = *due;
  return body;
}

Json patch_task_body(const UpdateTaskInput& input) {
  Json body = Json::object();
  if (input.title) body["title"] = *input.title;
  if (input.notes) body["notes"] = *input.notes;
  // Three cases: an absent due leaves the member out, so Google's value stays; a blank one is sent
  // as null, which clears it; other texts go out in normalised form.
  if (input.due) body["due"] = optional_text(normalize_task_due(input.due));
  if (input.status) {
    body["status"] = *input.status;
    // Reopening a task also clears its completion time; with another status the member is not
    // sent.
    if (*input.status == "needsAction") body["completed"] = nullptr;
  }
  return body;
}

GoogleQuery task_position_query(const std::optional<std::string>& parent, const std::optional<std::string>& previous) {
  GoogleQuery query;
  // An empty id counts as absent. With neither pair in the query, Google puts the task at the top
  // level in first place.
  if (parent && !parent->empty()) query.emplace_back("parent", *parent);
  if (previous && !previous->empty()) query.emplace_back("previous", *previous);
  return query;
}

Result<GoogleTaskItem> read_google_task_response(GoogleHttpClient& client, const GoogleHttpRequest& request,
                                                 std::string_view operation) {
  return read_google_record(client, request, operation, google_task_item_record());
}

Result<TaskRecord> insert_google_task(App& app, GoogleTasksState& state, CreateTaskInput input) {
  // A new task has no id yet, so the path ends at the list's collection and build_task_url does
  // not fit.
  ARDUN_ASSIGN(std::string list, google_path_id(kInsertTaskFailure, input.task_list_id));
  ARDUN_ASSIGN(GoogleSession session, open_google_session(app, state));
  auto request = google_api_request("POST", tasks_base(app) + "/lists/" + list + "/tasks", session.access_token,
                                    task_position_query(input.parent, input.previous), insert_task_body(input));
  ARDUN_ASSIGN(GoogleTaskItem item, read_google_task_response(session.client, request, kInsertTaskFailure));
  // The list id can be moved out now because the query and the body were already built from
  // `input`.
  return map_google_task_item(std::move(item), std::move(input.task_list_id));
}

Result<TaskRecord> patch_google_task(App& app, GoogleTasksState& state, UpdateTaskInput input) {
  ARDUN_ASSIGN(std::string url, build_task_url(tasks_base(app), kPatchTaskFailure, input.task_list_id, input.task_id));
  ARDUN_ASSIGN(GoogleSession session, open_google_session(app, state));
  auto request = google_api_request("PATCH", std::move(url), session.access_token, {}, patch_task_body(input));
  ARDUN_ASSIGN(GoogleTaskItem item, read_google_task_response(session.client, request, kPatchTaskFailure));
  // Copied rather than moved: the comparison and the log event below still read `input`.
  TaskRecord record = map_google_task_item(std::move(item), input.task_list_id);
  const bool confirmed = record.id == input.task_id && remote_task_matches_update(record, input);
  // Written before the unconfirmed case returns, so a refused reply still leaves its values in the
  // log. The requested due is logged as given while the comparison normalises it, so the two due
  // texts may differ although `confirmed` is true.
  write_diagnostic_event(app, kTaskUpdateRemoteResultEvent,
                         Json{{"task_id", input.task_id},
                              {"task_list_id", input.task_list_id},
                              {"requested_due", optional_text(input.due)},
                              {"response_due", optional_text(record.due)},
                              {"requested_status", optional_text(input.status)},
                              {"response_status", record.status},
                              {"changed_fields_confirmed", confirmed}});
  if (!confirmed) return err(std::string(kNotConfirmed));
  return record;
}

Result<TaskRecord> move_google_task(App& app, GoogleTasksState& state, MoveTaskInput input) {
  ARDUN_ASSIGN(std::string url, build_task_url(tasks_base(app), kMoveTaskFailure, input.task_list_id, input.task_id));
  ARDUN_ASSIGN(GoogleSession session, open_google_session(app, state));
  // The new place travels in the query alone; a move has no body.
  auto request = google_api_request("POST", url + "/move", session.access_token,
                                    task_position_query(input.parent, input.previous));
  ARDUN_ASSIGN(GoogleTaskItem item, read_google_task_response(session.client, request, kMoveTaskFailure));
  return map_google_task_item(std::move(item), std::move(input.task_list_id));
}

Status delete_google_task(App& app, GoogleTasksState& state, std::string task_list_id, std::string task_id) {
  ARDUN_ASSIGN(std::string url, build_task_url(tasks_base(app), kDeleteTaskFailure, task_list_id, task_id));
  ARDUN_ASSIGN(GoogleSession session, open_google_session(app, state));
  auto request = google_api_request("DELETE", std::move(url), session.access_token, {});
  // No task is read from the reply; the outcome is just the status of the request.
  return send_google_request(session.client, request, kDeleteTaskFailure);
}

}  // namespace ardun
