/*
 * Reads typed arguments from an invocation and runs command bodies on the runtime's blocking
 * tasks. Required readers go through lookup and then check the type; optional ones turn an absent
 * or null value into none first. Failures are built by the same few text functions, so a given
 * mistake reads alike for whichever command it concerns.
 */
#include "shell/commands.hpp"

#include "common/json_reader.hpp"

#include <cmath>
#include <memory>

namespace ardun::commands {

static std::string failure_answer(TaskFailure kind, std::uint64_t id) {
  switch (kind) {
    case TaskFailure::internal_error: return "INTERNAL_ERROR";
    case TaskFailure::product_state_unavailable: return "PRODUCT_STATE_UNAVAILABLE";
    case TaskFailure::open_failed: return "OPEN_FAILED";
    // Leaves the switch for the text that carries the task id; the other kinds answer with a fixed
    // code.
    case TaskFailure::framework_text: break;
  }
  return failed_task_text(id);
}

void run_blocking(Call call, std::function<Answer()> body, TaskFailure on_failure) {
  // Taken before the call is moved from below; the reference is to the App itself, so the move
  // does not affect it.
  App& app = *call.app;
  std::uint64_t id = app.runtime().next_task_id();
  // The task shares ownership of the call, which keeps it alive until the answer is given after
  // this function has returned.
  auto shared = std::make_shared<Call>(std::move(call));
  app.runtime().spawn_blocking([shared, body = std::move(body), on_failure, id]() mutable {
    std::optional<Answer> outcome;
    try {
      // An error that the body returns is passed on unchanged; on_failure matters only when it
      // throws.
      outcome.emplace(body());
    } catch (...) {
      outcome.emplace(Error{failure_answer(on_failure, id)});
    }
    // Outside the try block, so an exception from answering is not turned into a second answer.
    shared->answer(std::move(*outcome));
  });
}

std::string missing_key_text(const std::string& command, const std::string& key) {
  return "command " + command + " missing required key " + key;
}

std::string invalid_args_text(const std::string& key, const std::string& command, const std::string& message) {
  return "invalid args `" + key + "` for command `" + command + "`: " + message;
}

// One wording for every found value: the strict reader's.
std::string describe_json_value(const Json& v) { return json::describe(v); }

// The pointer leads into inv.args and is valid only while that stays unchanged. A null value
// counts as found, so the typed readers refuse it as an invalid type rather than a missing key.
static Result<const Json*> lookup(const Invocation& inv, const std::string& key) {
  if (!inv.args.is_object()) return err(missing_key_text(inv.name, key));
  auto it = inv.args.find(key);
  if (it == inv.args.end()) return err(missing_key_text(inv.name, key));
  return &*it;
}

static Error invalid_type(const Invocation& inv, const std::string& key, const Json& v, const char* expected) {
  return err(invalid_args_text(key, inv.name, "invalid type: " + describe_json_value(v) + ", expected " + expected));
}

Result<std::string> read_string_argument(const Invocation& inv, const std::string& key) {
  ARDUN_ASSIGN(const Json* v, lookup(inv, key));
  if (!v->is_string()) return invalid_type(inv, key, *v, "a string");
  return v->get<std::string>();
}

// None covers an absent key, null and arguments that are not an object; a value of another type,
// such as 5, is still an error.
Result<std::optional<std::string>> read_optional_string_argument(const Invocation& inv, const std::string& key) {
  if (!inv.args.is_object()) return std::optional<std::string>();
  auto it = inv.args.find(key);
  if (it == inv.args.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return invalid_type(inv, key, *it, "a string");
  return std::optional<std::string>(it->get<std::string>());
}

Result<std::uint32_t> read_u32_argument(const Invocation& inv, const std::string& key) {
  ARDUN_ASSIGN(const Json* v, lookup(inv, key));
  // A number with a fraction, such as 1.5, is not an integer and falls through to the invalid type
  // at the end.
  if (v->is_number_unsigned() || v->is_number_integer()) {
    if (v->is_number_integer() && v->get<std::int64_t>() < 0)
      return err(invalid_args_text(key, inv.name,
                                   "invalid value: integer `" + std::to_string(v->get<std::int64_t>()) +
                                       "`, expected u32"));
    std::uint64_t n = v->get<std::uint64_t>();
    // The limit is checked in 64 bits before narrowing: 4294967295 passes, while 4294967296 is
    // refused instead of becoming 0.
    if (n > 0xFFFFFFFFull)
      return err(invalid_args_text(key, inv.name, "invalid value: integer `" + std::to_string(n) + "`, expected u32"));
    return static_cast<std::uint32_t>(n);
  }
  return invalid_type(inv, key, *v, "u32");
}

Result<bool> read_bool_argument(const Invocation& inv, const std::string& key) {
  ARDUN_ASSIGN(const Json* v, lookup(inv, key));
  if (!v->is_boolean()) return invalid_type(inv, key, *v, "a boolean");
  return v->get<bool>();
}

Result<std::optional<bool>> read_optional_bool_argument(const Invocation& inv, const std::string& key) {
  if (!inv.args.is_object()) return std::optional<bool>();
  auto it = inv.args.find(key);
  if (it == inv.args.end() || it->is_null()) return std::optional<bool>();
  if (!it->is_boolean()) return invalid_type(inv, key, *it, "a boolean");
  return std::optional<bool>(it->get<bool>());
}

// Only presence is required: null is returned like any other value, and the result is a copy
// independent of the invocation.
Result<Json> read_any_argument(const Invocation& inv, const std::string& key) {
  ARDUN_ASSIGN(const Json* v, lookup(inv, key));
  return *v;
}

}  // namespace ardun::commands
