/*
 * Serves the task endpoints from vectors in memory, one handler per method and path. The
 * constructor registers the handlers with the gate, which hands each the request and the ids
 * captured from its path. A handler locks `m_`, looks up the list and then the task, changes or
 * reads them, and answers with JSON built by `task_json_locked`. The order of a list's task vector
 * is the only record of sibling order, so positions are computed for each reply and not stored.
 * Test code reads and seeds the same data through the public methods under the same lock.
 */
#include "fakes/fake_tasks_api.hpp"

#include <algorithm>
#include <cstdio>

namespace ardun::testing {

namespace {

using fake_api::ok_json;
using fake_api::query_value;

// Zero-padded to 20 digits so that comparing positions as text gives the numeric order: 3 becomes
// "00000000000000000003", and 10 sorts after 9.
std::string position_text(std::size_t index) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%020zu", index);
  return buf;
}

// Google keeps only the date of a due.
std::optional<std::string> stored_due(const Json& v) {
  // A JSON null lands here too, which is how a patch clears a due date.
  if (!v.is_string()) return std::nullopt;
  std::string s = v.get<std::string>();
  // The first ten characters are the date: "2024-05-03T15:30:00Z" is kept as
  // "2024-05-03T00:00:00.000Z".
  return s.substr(0, 10) + "T00:00:00.000Z";
}

}  // namespace

// `([^/]*)` captures one path segment, so `c[0]` is the list id and `c[1]` the task id. The
// handlers capture `this`, so this object must outlive any request `google` still passes to them.
FakeTasksApi::FakeTasksApi(FakeGoogle& google, std::string base) {
  const std::string b = base;
  gate_.route(google, "GET", b + "/users/@me/lists",
              [this](const RecordedRequest& r, const std::vector<std::string>&) { return list_lists(r); });
  gate_.route(google, "GET", b + "/lists/([^/]*)/tasks",
              [this](const RecordedRequest& r, const std::vector<std::string>& c) { return list_tasks(r, c[0]); });
  gate_.route(google, "POST", b + "/lists/([^/]*)/tasks",
              [this](const RecordedRequest& r, const std::vector<std::string>& c) { return insert(r, c[0]); });
  gate_.route(google, "PATCH", b + "/lists/([^/]*)/tasks/([^/]*)",
              [this](const RecordedRequest& r, const std::vector<std::string>& c) { return patch(r, c[0], c[1]); });
  gate_.route(google, "POST", b + "/lists/([^/]*)/tasks/([^/]*)/move",
              [this](const RecordedRequest& r, const std::vector<std::string>& c) { return move(r, c[0], c[1]); });
  gate_.route(google, "DELETE", b + "/lists/([^/]*)/tasks/([^/]*)",
              [this](const RecordedRequest&, const std::vector<std::string>& c) { return remove(c[0], c[1]); });
}

void FakeTasksApi::set_access_token(std::string token) { gate_.set_access_token(std::move(token)); }

void FakeTasksApi::set_page_size(std::size_t lists, std::size_t tasks) {
  std::lock_guard l(m_);
  // A size of 0 is raised to 1, so a page always has room for an entry.
  list_page_ = std::max<std::size_t>(1, lists);
  task_page_ = std::max<std::size_t>(1, tasks);
}

void FakeTasksApi::add_list(std::string id, std::string title) {
  std::lock_guard l(m_);
  lists_.push_back(List{{std::move(id), std::move(title)}, {}});
}

void FakeTasksApi::add_task(const std::string& list_id, FakeTask task) {
  std::lock_guard l(m_);
  // A task for an unknown list is dropped without a sign, so add the list first.
  if (List* list = find_list(list_id)) list->tasks.push_back(std::move(task));
}

std::vector<FakeTaskList> FakeTasksApi::lists() const {
  std::lock_guard l(m_);
  std::vector<FakeTaskList> out;
  for (const auto& list : lists_) out.push_back(list.meta);
  return out;
}

std::vector<FakeTask> FakeTasksApi::tasks(const std::string& list_id) const {
  std::lock_guard l(m_);
  for (const auto& list : lists_)
    if (list.meta.id == list_id) return list.tasks;
  return {};
}

// Takes no lock itself: `tasks()` locks `m_`, and a `std::mutex` must not be locked twice by one
// thread. The result is a copy that later requests don't change.
std::optional<FakeTask> FakeTasksApi::task(const std::string& list_id, const std::string& task_id) const {
  for (auto& t : tasks(list_id))
    if (t.id == task_id) return t;
  return std::nullopt;
}

Json FakeTasksApi::task_json(const std::string& list_id, const std::string& task_id) const {
  std::lock_guard l(m_);
  for (const auto& list : lists_)
    if (list.meta.id == list_id)
      for (const auto& t : list.tasks)
        if (t.id == task_id) return task_json_locked(list, t);
  // Becomes a JSON null when the list or the task is unknown.
  return nullptr;
}

void FakeTasksApi::fail_next(std::string method, FakeReply reply) {
  gate_.fail_next(std::move(method), std::move(reply));
}

void FakeTasksApi::alter_patch_reply(std::function<void(Json&)> alter) {
  std::lock_guard l(m_);
  // An empty function switches the altering off again, since `patch` tests it before the call.
  alter_patch_ = std::move(alter);
}

// The pointer goes into `lists_`, where `add_list` may move the elements, so use it only while
// `m_` is held.
FakeTasksApi::List* FakeTasksApi::find_list(const std::string& id) {
  for (auto& list : lists_)
    if (list.meta.id == id) return &list;
  return nullptr;
}

// Gives `end()` when the id is absent. Inserting into or erasing from the vector invalidates the
// iterator, so callers look the task up again afterwards.
std::vector<FakeTask>::iterator FakeTasksApi::find_task(List& list, const std::string& id) {
  return std::find_if(list.tasks.begin(), list.tasks.end(), [&](const FakeTask& t) { return t.id == id; });
}

// The caller holds `m_`. The index counts the tasks with the same parent that stand before this
// one: in A, B (under A), C, task C gets 1 because B is no sibling of it.
Json FakeTasksApi::task_json_locked(const List& list, const FakeTask& task) const {
  std::size_t index = 0;
  for (const auto& t : list.tasks) {
    if (t.id == task.id) break;
    if (t.parent == task.parent) ++index;
  }
  Json j = {{"kind", "tasks#task"},
            {"id", task.id},
            {"etag", "\"etag-" + task.id + "\""},
            {"title", task.title},
            {"updated", "2024-05-01T10:00:00.000Z"},
            {"selfLink", "https://tasks.example/lists/" + list.meta.id + "/tasks/" + task.id},
            {"position", position_text(index)},
            {"status", task.status},
            {"links", Json::array()}};
  // Optional fields are left out when unset, not sent as null.
  if (task.parent) j["parent"] = *task.parent;
  if (task.notes) j["notes"] = *task.notes;
  if (task.due) j["due"] = *task.due;
  if (task.completed) j["completed"] = *task.completed;
  if (task.hidden) j["hidden"] = true;
  return j;
}

FakeReply FakeTasksApi::list_lists(const RecordedRequest& r) {
  std::lock_guard l(m_);
  return ok_json(fake_api::page_of(lists_, r, list_page_, "tasks#taskLists", "\"page\"", [](const List& list) {
    return Json{{"kind", "tasks#taskList"},
                {"id", list.meta.id},
                {"etag", "\"e\""},
                {"title", list.meta.title},
                {"updated", "2024-05-01T10:00:00.000Z"},
                {"selfLink", "https://tasks.example/users/@me/lists/" + list.meta.id}};
  }));
}

FakeReply FakeTasksApi::list_tasks(const RecordedRequest& r, const std::string& id) {
  std::lock_guard l(m_);
  List* list = find_list(id);
  if (!list) return google_error_reply(404);
  // Google's defaults: completed tasks shown, hidden ones not.
  const bool completed = query_value(r, "showCompleted").value_or("true") == "true";
  const bool hidden = query_value(r, "showHidden").value_or("false") == "true";
  // Pointers into the list's own vector, valid because the lock is held until the page is built.
  // Positions still count the filtered-out siblings, as `task_json_locked` walks the whole list.
  std::vector<const FakeTask*> shown;
  for (const auto& t : list->tasks)
    if ((completed || t.status != "completed") && (hidden || !t.hidden)) shown.push_back(&t);
  return ok_json(fake_api::page_of(shown, r, task_page_, "tasks#tasks", "\"page\"",
                         [&](const FakeTask* t) { return task_json_locked(*list, *t); }));
}

// Puts the task at its place in the vector and overwrites its parent, so no parent means top
// level. Callers hold `m_` and have checked that both ids exist.
void FakeTasksApi::place(List& list, FakeTask task, const std::optional<std::string>& parent,
                         const std::optional<std::string>& previous) {
  task.parent = parent;
  auto at = list.tasks.end();
  if (previous) {
    auto prev = find_task(list, *previous);
    if (prev != list.tasks.end()) at = prev + 1;
  } else {
    // First among its siblings: before the first one, else right under the parent.
    at = std::find_if(list.tasks.begin(), list.tasks.end(), [&](const FakeTask& t) { return t.parent == parent; });
    // No sibling yet: the task goes right behind its parent. A top-level task in a list without
    // top-level tasks stays at the end.
    if (at == list.tasks.end() && parent) {
      auto up = find_task(list, *parent);
      if (up != list.tasks.end()) at = up + 1;
    }
  }
  list.tasks.insert(at, std::move(task));
}

FakeReply FakeTasksApi::insert(const RecordedRequest& r, const std::string& id) {
  std::lock_guard l(m_);
  List* list = find_list(id);
  if (!list) return google_error_reply(404);
  // With exceptions off, malformed text gives a discarded value, which is no object and so ends in
  // the 400 below.
  Json body = Json::parse(r.body, nullptr, false);
  if (!body.is_object()) return google_error_reply(400);
  FakeTask task;
  task.id = "task-" + std::to_string(next_id_++);
  if (body.contains("title") && body["title"].is_string()) task.title = body["title"];
  if (body.contains("notes") && body["notes"].is_string()) task.notes = body["notes"].get<std::string>();
  if (body.contains("due")) task.due = stored_due(body["due"]);
  auto parent = query_value(r, "parent");
  auto previous = query_value(r, "previous");
  // Both ids are checked before `place` runs, so a refused insert leaves the list as it was,
  // though its "task-N" number is used up.
  if (parent && find_task(*list, *parent) == list->tasks.end()) return google_error_reply(404);
  if (previous && find_task(*list, *previous) == list->tasks.end()) return google_error_reply(404);
  // Kept because `task` is moved from in the next call.
  std::string new_id = task.id;
  place(*list, std::move(task), parent, previous);
  return ok_json(task_json_locked(*list, *find_task(*list, new_id)));
}

FakeReply FakeTasksApi::patch(const RecordedRequest& r, const std::string& list_id, const std::string& id) {
  std::lock_guard l(m_);
  List* list = find_list(list_id);
  if (!list) return google_error_reply(404);
  auto it = find_task(*list, id);
  if (it == list->tasks.end()) return google_error_reply(404);
  Json body = Json::parse(r.body, nullptr, false);
  if (!body.is_object()) return google_error_reply(400);
  FakeTask& t = *it;
  // Keys missing from the body leave their fields alone. A title that is no string becomes empty,
  // while such notes are removed.
  if (body.contains("title")) t.title = body["title"].is_string() ? body["title"].get<std::string>() : "";
  if (body.contains("notes"))
    t.notes = body["notes"].is_string() ? std::optional(body["notes"].get<std::string>()) : std::nullopt;
  if (body.contains("due")) t.due = stored_due(body["due"]);
  if (body.contains("status") && body["status"].is_string()) {
    t.status = body["status"];
    // A completion time already set is kept. A `completed` in the body is applied afterwards and
    // so wins over this stamp.
    if (t.status == "completed" && !t.completed) t.completed = "2024-05-02T08:00:00.000Z";
  }
  if (body.contains("completed"))
    t.completed = body["completed"].is_string() ? std::optional(body["completed"].get<std::string>()) : std::nullopt;
  Json reply = task_json_locked(*list, t);
  // Changes the reply only; the stored task keeps the patched values. The function runs with `m_`
  // held, so it must not call methods of this fake that lock it.
  if (alter_patch_) alter_patch_(reply);
  return ok_json(reply);
}

FakeReply FakeTasksApi::move(const RecordedRequest& r, const std::string& list_id, const std::string& id) {
  std::lock_guard l(m_);
  List* list = find_list(list_id);
  if (!list) return google_error_reply(404);
  auto it = find_task(*list, id);
  if (it == list->tasks.end()) return google_error_reply(404);
  auto parent = query_value(r, "parent");
  auto previous = query_value(r, "previous");
  // A task can be neither its own parent nor its own predecessor. All checks come before the
  // erase, so a refused move loses nothing.
  if (parent && (*parent == id || find_task(*list, *parent) == list->tasks.end())) return google_error_reply(400);
  if (previous && (*previous == id || find_task(*list, *previous) == list->tasks.end()))
    return google_error_reply(400);
  // Taken out before placing, so that the search for the first sibling can't find the task itself.
  // With t1, t2, t3, moving t3 with no `previous` leaves t1, t2 and then gives t3, t1, t2.
  FakeTask task = std::move(*it);
  list->tasks.erase(it);
  place(*list, std::move(task), parent, previous);
  return ok_json(task_json_locked(*list, *find_task(*list, id)));
}

FakeReply FakeTasksApi::remove(const std::string& list_id, const std::string& id) {
  std::lock_guard l(m_);
  List* list = find_list(list_id);
  if (!list) return google_error_reply(404);
  auto it = find_task(*list, id);
  if (it == list->tasks.end()) return google_error_reply(404);
  // A copy, because the erase destroys the string that `it` refers to and the subtasks are matched
  // against it afterwards.
  std::string removed = it->id;
  list->tasks.erase(it);
  // Google deletes the subtasks with their parent.
  std::erase_if(list->tasks, [&](const FakeTask& t) { return t.parent == removed; });
  FakeReply done;
  done.status = 204;
  return done;
}

}  // namespace ardun::testing
