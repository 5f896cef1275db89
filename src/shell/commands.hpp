#pragma once
// The contract every command handler follows: decode the arguments in declared order
// (the first failure answers at once), make its own window checks, run the body as one
// job on the blocking pool, and answer exactly once.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "common/json.hpp"
#include "common/result.hpp"
#include "core/app.hpp"
#include "core/task_failure.hpp"

namespace ardun::commands {

struct Invocation {
  std::string name;
  Json args = Json::object();  // the camelCase argument object
  std::string window;          // label of the calling web view's window
  bool from_window = true;     // false when the caller is not a web-view window
};

// Success carries the result (null for none); failure the error text, answered as one
// JSON string.
using Answer = Result<OrderedJson>;
using Reply = std::function<void(Answer)>;

// One invocation on its way to an answer. Moving it moves the duty to answer.
struct Call {
  App* app = nullptr;
  Invocation inv;
  Reply reply;

  void answer(Answer a) {
    if (reply) {
      auto r = std::move(reply);
      reply = nullptr;
      r(std::move(a));
    }
  }
  void fail(std::string text) { answer(Answer(Error{std::move(text)})); }
};

// What a failed blocking job answers: the framework's task text, or a fixed code.
enum class TaskFailure { framework_text, internal_error, product_state_unavailable, open_failed };

using ardun::failed_task_text;

// Runs `body` once on the blocking pool and answers the call with its outcome; a body
// that throws answers the failure text of `on_failure`.
void run_blocking(Call call, std::function<Answer()> body, TaskFailure on_failure = TaskFailure::framework_text);

// The framework's argument texts.
std::string missing_key_text(const std::string& command, const std::string& key);
std::string invalid_args_text(const std::string& key, const std::string& command, const std::string& message);

// Simple argument readers over the invocation's argument object.
Result<std::string> read_string_argument(const Invocation& inv, const std::string& key);
Result<std::optional<std::string>> read_optional_string_argument(const Invocation& inv, const std::string& key);
Result<std::uint32_t> read_u32_argument(const Invocation& inv, const std::string& key);
Result<bool> read_bool_argument(const Invocation& inv, const std::string& key);
Result<std::optional<bool>> read_optional_bool_argument(const Invocation& inv, const std::string& key);
// Present (null included) or a missing-key error.
Result<Json> read_any_argument(const Invocation& inv, const std::string& key);

// How a JSON value is named in "invalid type: <found>, expected <expected>".
std::string describe_json_value(const Json& value);

}  // namespace ardun::commands
