// The fake maker product service (TLS, its own throw-away CA) as a program, for the
// end-to-end flows. JSON lines:
//   stdout first: {"type":"ready","base":"https://127.0.0.1:PORT","ca_file":PATH}
//   stdin:  {"id":ANY,"op":OP,...}  answered {"type":"answer","id":ANY,"value":V} or
//           {"type":"answer","id":ANY,"error":TEXT}
//     "script"        method, path, status, code: that request is answered with the
//                     service's error envelope of that status and code (scripts are used in
//                     order, the last one keeps answering until "clear_scripts")
//     "clear_scripts" forgets every scripted reply
//     "exchange_user" user (a ProductUser): whom the next exchanges answer for
//     "requests"      → [{method, path, authorization}] of every request so far
//     "counts"        → {activity, revoked}
// Ends at the end of stdin.
#include <cstdio>
#include <iostream>
#include <string>

#include "common/json.hpp"
#include "fakes/fake_product_service.hpp"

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

Json answer(FakeProductService& service, const std::string& op, const Json& m) {
  if (op == "script") {
    service.server().script(text_of(m, "method"), text_of(m, "path"),
                            FakeProductService::error(m.value("status", 500), text_of(m, "code")));
    return nullptr;
  }
  if (op == "clear_scripts") {
    service.server().clear_scripts();
    return nullptr;
  }
  if (op == "exchange_user") {
    service.set_exchange_user(m.at("user"));
    return nullptr;
  }
  if (op == "requests") {
    Json out = Json::array();
    for (const auto& r : service.server().requests()) {
      auto auth = r.header("Authorization");
      out.push_back({{"method", r.method}, {"path", r.path}, {"authorization", auth ? Json(*auth) : Json(nullptr)}});
    }
    return out;
  }
  if (op == "counts") return {{"activity", service.activity_count()}, {"revoked", service.revoked_count()}};
  throw std::runtime_error("unknown op `" + op + "`");
}

}  // namespace

int main() {
  FakeProductService service;
  print({{"type", "ready"}, {"base", service.base_url()}, {"ca_file", service.ca_file()}});
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    Json m = Json::parse(line, nullptr, false);
    Json id = m.is_object() && m.contains("id") ? m["id"] : Json(nullptr);
    try {
      if (!m.is_object()) throw std::runtime_error("a line must be a JSON object");
      print({{"type", "answer"}, {"id", id}, {"value", answer(service, text_of(m, "op"), m)}});
    } catch (const std::exception& e) {
      print({{"type", "answer"}, {"id", id}, {"error", e.what()}});
    }
  }
  return 0;
}
