// The fake Google (with the Tasks and Calendar APIs in memory) as a program, for tests that are not C++
// (the end-to-end flows). JSON lines:
//   stdout first: {"type":"ready","base":"http://127.0.0.1:PORT"}
//   stdin:  {"id":ANY,"op":OP,...}  answered {"type":"answer","id":ANY,"value":V} or
//           {"type":"answer","id":ANY,"error":TEXT}
//     "script"       method, path, status, body (JSON text): the next replies for that request
//     "clear_scripts" forgets every scripted reply
//     "hold"         method, path: such requests wait until "release"
//     "release"      lets every held request go on
//     "access_token" token: the bearer token the Tasks and Calendar APIs accept
//     "add_list"     list_id, title
//     "add_task"     list_id, task {id, title, notes?, status?, parent?}
//     "lists"        → [{id,title}]
//     "tasks"        list_id → the tasks as the API would answer them, in order
//     "add_calendar" entry (a calendar-list entry as Google sends it), utc_offset_minutes?
//     "add_event"    calendar_id, event (as Google stores it)
//     "events"       calendar_id → the calendar's events as stored
//     "requests"     → [{method, path, query}] of every request so far
// Ends at the end of stdin.
#include <string>

#include "fakes/fake_calendar_api.hpp"
#include "fakes/fake_google.hpp"
#include "fakes/fake_tasks_api.hpp"
#include "tools/json_lines.hpp"

namespace {

using ardun::Json;
using namespace ardun::testing;
using json_lines::optional_text;
using json_lines::text_of;

Json answer(FakeGoogle& google, FakeTasksApi& api, FakeCalendarApi& calendar, const std::string& op, const Json& m) {
  if (op == "script") {
    int status = m.value("status", 200);
    google.script(text_of(m, "method"), text_of(m, "path"), FakeReply::json(status, text_of(m, "body")));
    return nullptr;
  }
  if (op == "clear_scripts") {
    google.clear_scripts();
    return nullptr;
  }
  if (op == "hold") {
    google.hold(text_of(m, "method"), text_of(m, "path"));
    return nullptr;
  }
  if (op == "release") {
    google.release();
    return nullptr;
  }
  if (op == "access_token") {
    api.set_access_token(text_of(m, "token"));
    calendar.set_access_token(text_of(m, "token"));
    return nullptr;
  }
  if (op == "add_calendar") {
    calendar.add_calendar(m.at("entry"), m.value("utc_offset_minutes", 0));
    return nullptr;
  }
  if (op == "add_event") {
    calendar.add_event(text_of(m, "calendar_id"), m.at("event"));
    return nullptr;
  }
  if (op == "events") {
    Json out = Json::array();
    for (const auto& e : calendar.events(text_of(m, "calendar_id"))) out.push_back(e);
    return out;
  }
  if (op == "add_list") {
    api.add_list(text_of(m, "list_id"), text_of(m, "title"));
    return nullptr;
  }
  if (op == "add_task") {
    const Json& t = m.at("task");
    FakeTask task;
    task.id = text_of(t, "id");
    task.title = text_of(t, "title");
    task.notes = optional_text(t, "notes");
    task.status = optional_text(t, "status").value_or("needsAction");
    task.parent = optional_text(t, "parent");
    api.add_task(text_of(m, "list_id"), std::move(task));
    return nullptr;
  }
  if (op == "lists") {
    Json out = Json::array();
    for (const auto& l : api.lists()) out.push_back({{"id", l.id}, {"title", l.title}});
    return out;
  }
  if (op == "tasks") {
    std::string list = text_of(m, "list_id");
    Json out = Json::array();
    for (const auto& t : api.tasks(list)) out.push_back(api.task_json(list, t.id));
    return out;
  }
  if (op == "requests") {
    Json out = Json::array();
    for (const auto& r : google.requests()) out.push_back({{"method", r.method}, {"path", r.path}, {"query", r.query}});
    return out;
  }
  throw std::runtime_error("unknown op `" + op + "`");
}

}  // namespace

int main() {
  FakeGoogle google;
  FakeTasksApi api(google);
  FakeCalendarApi calendar(google);
  return json_lines::serve({{"type", "ready"}, {"base", google.base_url()}},
                           [&](const std::string& op, const Json& m) { return answer(google, api, calendar, op, m); });
}
