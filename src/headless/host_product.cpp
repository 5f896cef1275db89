/*
 * Answers test requests about the product account and the clock, each with one host line that
 * carries the request's id. The entry point picks a helper by the operation name. A product call
 * is checked on the caller's thread and then sent from the blocking pool, so its answer can come
 * after the entry point has returned, while a clock request is answered before it returns.
 * Failures of the product service are reported inside the value, under "error"; malformed requests
 * become host errors.
 */
#include "headless/host_product.hpp"

#include "common/json_reader.hpp"
#include "product_identity/product_account_restore.hpp"
#include "product_identity/product_api.hpp"

namespace ardun::headless {

namespace {

OrderedJson optional_json(const std::optional<std::string>& v) { return v ? OrderedJson(*v) : OrderedJson(nullptr); }

void product_request(App& app, HostOutput& out, const Json& id, const Json& message) {
  // A missing key, a null and a value of another type all give nullopt. For `method` and `path`
  // that refuses the request; for `bearer` and `body` it means the call goes out without them.
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto it = message.find(key);
    if (it == message.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto method = text("method");
  auto path = text("path");
  if (!method || !path) return out.host_error(id, "host request `product_request` needs string `method` and `path`");
  std::optional<std::string> bearer = text("bearer");
  std::optional<Json> body;
  if (auto b = text("body")) {
    // The body arrives as a string that holds JSON text: "{\"a\":1}" is parsed here into an object
    // with member a. Parsing before the task starts lets bad text be refused without a call.
    auto parsed = json::read_text(*b, json::any_unique);
    if (!parsed.ok()) return out.host_error(id, "`body` of host request `product_request` is not JSON");
    body = std::move(*parsed);
  }
  App* handle = &app;
  HostOutput* sink = &out;
  // The id and the request fields are copied into the task because the caller's message may be
  // gone when it runs. The application and the output are held by pointer and must outlive it.
  app.runtime().spawn_blocking([handle, sink, id, method = *method, path = *path, bearer, body] {
    auto address = resolve_product_service_address(*handle);
    if (!address.ok()) {
      sink->host(id, Json::parse(to_json_text(OrderedJson{{"error", product_api_error_json(address.error())}})));
      return;
    }
    auto reply = send_product_api_request(*handle, *address, method, path, bearer, body);
    OrderedJson value = OrderedJson::object();
    if (reply.ok()) {
      value["data"] = OrderedJson(reply->data);
      value["request_id"] = reply->request_id;
    } else {
      value["error"] = product_api_error_json(reply.error());
    }
    // host() takes a Json and the value is an OrderedJson, so it is converted by printing and
    // parsing again.
    sink->host(id, Json::parse(to_json_text(value)));
  });
}

void clock_request(HostServices& services, HostOutput& out, const Json& id, const Json& message) {
  // Setting comes before reading, so the answer below already shows the new time. Without the key
  // the clock is left alone and the request just reads it.
  if (auto it = message.find("set_system_now"); it != message.end()) {
    if (it->is_null()) {
      services.clock.set_system_now(std::nullopt);
    } else if (it->is_number_integer()) {
      // 1700000000 is accepted; 1700000000.5 or "1700000000" falls through to the error, and the
      // clock stays as it was.
      services.clock.set_system_now(std::chrono::system_clock::time_point(std::chrono::seconds(it->get<std::int64_t>())));
    } else {
      return out.host_error(id, "`set_system_now` must be whole Unix seconds or null");
    }
  }
  Json sleeps = Json::array();
  for (auto d : services.clock.sleeps()) sleeps.push_back(d.count());
  const auto now = services.clock.system_now();
  out.host(id, Json{{"system_now", std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count()},
                    {"sleeps_ms", std::move(sleeps)}});
}

}  // namespace

OrderedJson product_api_error_json(const ProductApiError& e) {
  // Absent optional values are written as null, so a reader finds the same six keys in every
  // error.
  OrderedJson j = OrderedJson::object();
  j["code"] = e.code;
  j["request_id"] = optional_json(e.request_id);
  j["retry_after"] = e.retry_after ? OrderedJson(*e.retry_after) : OrderedJson(nullptr);
  j["local_failure"] = e.local_failure;
  j["requires_reauthentication"] = e.requires_reauthentication;
  j["refresh_uncertain"] = e.refresh_uncertain;
  return j;
}

// True means the operation was recognised, even if it was refused with an error line. On false
// nothing has been written, and the caller still has to answer the id.
bool product_host_request(App& app, HostServices& services, HostOutput& out, const Json& id, const std::string& op,
                          const Json& message) {
  if (op == "product_request") {
    product_request(app, out, id, message);
    return true;
  }
  if (op == "product_restore") {
    HostOutput* sink = &out;
    spawn_product_restore(app, [sink, id](Result<OrderedJson> r) {
      if (r.ok()) sink->host(id, Json::parse(to_json_text(*r)));
      else sink->host(id, Json{{"error", r.error()}});
    });
    return true;
  }
  if (op == "clock") {
    clock_request(services, out, id, message);
    return true;
  }
  return false;
}

}  // namespace ardun::headless
