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
#include <string>

#include "fakes/fake_product_service.hpp"
#include "tools/json_lines.hpp"

namespace {

using ardun::Json;
using namespace ardun::testing;
using json_lines::text_of;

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
  return json_lines::serve({{"type", "ready"}, {"base", service.base_url()}, {"ca_file", service.ca_file()}},
                           [&](const std::string& op, const Json& m) { return answer(service, op, m); });
}
