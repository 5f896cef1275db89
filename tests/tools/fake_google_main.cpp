// The fake Google (with the Tasks API in memory) as a program, for tests that are not C++
// (the end-to-end flows). JSON lines:
//   stdout first: {"type":"ready","base":"http://127.0.0.1:PORT"}
//   stdin:  {"id":ANY,"op":OP,...}  answered {"type":"answer","id":ANY,"value":V} or
//           {"type":"answer","id":ANY,"error":TEXT}
//     "script"       method, path, status, body (JSON text): the next replies for that request
//     "clear_scripts" forgets every scripted reply
//     "hold"         method, path: such requests wait until "release"
//     "release"      lets every held request go on
//     "access_token" token: the bearer token the Tasks API accepts
//     "add_list"     list_id, title
//     "add_task"     list_id, task {id, title, notes?, status?, parent?}
//     "lists"        → [{id,title}]
//     "tasks"        list_id → the tasks as the API would answer them, in order
//     "requests"     → [{method, path, query}] of every request so far
// Ends at the end of stdin.
#include <cstdio>
#include <iostream>
#include <string>

#include "common/json.hpp"
#include "fakes/fake_google.hpp"
#include "fakes/fake_tasks_api.hpp"

namespace {

using ardun::Json;
using namespace ardun::testing;

void print(const Json& line) {
  std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string text_of(const Json& m, const char* key) {
  auto it = m.find(key);
  if (it == m.end() || !it->is_string()) throw std::runtime_error(std::string("`") + key + "` must be a string");
  return it->get<std::string>();
}

std::optional<std::string> optional_text(const Json& m, const char* key) {
  auto it = m.find(key);
  if (it == m.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw std::runtime_error(std::string("`") + key + "` must be a string");
  return it->get<std::string>();
}

Json answer(FakeGoogle& google, FakeTasksApi& api, const std::string& op, const Json& m) {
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
    return nullptr;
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
  print({{"type", "ready"}, {"base", google.base_url()}});
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    Json m = Json::parse(line, nullptr, false);
    Json id = m.is_object() && m.contains("id") ? m["id"] : Json(nullptr);
    try {
      if (!m.is_object()) throw std::runtime_error("a line must be a JSON object");
      print({{"type", "answer"}, {"id", id}, {"value", answer(google, api, text_of(m, "op"), m)}});
    } catch (const std::exception& e) {
      print({{"type", "answer"}, {"id", id}, {"error", e.what()}});
    }
  }
  return 0;
}
