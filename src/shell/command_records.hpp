#pragma once
// The readers of the records that travel as command arguments (`input`,
// `expectedContext`, `analytics`) over an invocation.
//
// Any other record becomes a command argument with `read_command_argument`:
//   Result<GoogleProxyConfig> c = read_command_argument(inv, "config", google_proxy_config_record());
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/json_reader.hpp"
#include "common/result.hpp"
#include "shell/commands.hpp"
#include "sync_engine/task_changes.hpp"

namespace ardun {

namespace commands {

// Reads the argument `key` as the kind (a record reader or any json kind). A missing
// key (or arguments that are not an object) answers missing_key_text; a reader failure
// invalid_args_text(key, command, message). Null is the kind's business: for a record
// it is the invalid type naming the record.
template <class K>
Result<typename K::value_type> read_command_argument(const Invocation& inv, const std::string& key, const K& kind) {
  if (!inv.args.is_object()) return err(missing_key_text(inv.name, key));
  auto it = inv.args.find(key);
  if (it == inv.args.end()) return err(missing_key_text(inv.name, key));
  auto v = json::read_value(*it, kind);
  if (!v.ok()) return err(invalid_args_text(key, inv.name, v.error()));
  return std::move(v).value();
}
template <class T>
Result<T> read_command_argument(const Invocation& inv, const std::string& key, const json::Record<T>& rec) {
  return read_command_argument(inv, key, json::record(rec));
}

// Absent key, null, or arguments that are not an object give none.
template <class K>
Result<std::optional<typename K::value_type>> read_optional_command_argument(const Invocation& inv,
                                                                            const std::string& key, const K& kind) {
  using V = std::optional<typename K::value_type>;
  if (!inv.args.is_object()) return V();
  auto it = inv.args.find(key);
  if (it == inv.args.end() || it->is_null()) return V();
  auto v = json::read_value(*it, kind);
  if (!v.ok()) return err(invalid_args_text(key, inv.name, v.error()));
  return V(std::move(v).value());
}
template <class T>
Result<std::optional<T>> read_optional_command_argument(const Invocation& inv, const std::string& key,
                                                        const json::Record<T>& rec) {
  return read_optional_command_argument(inv, key, json::record(rec));
}

}  // namespace commands

// `input`, required.
Result<CreateTaskInput> deserialize_create_task_input(const commands::Invocation& inv);
Result<UpdateTaskInput> deserialize_update_task_input(const commands::Invocation& inv);
Result<MoveTaskInput> deserialize_move_task_input(const commands::Invocation& inv);
// `taskListId` then `taskId`, both required text.
struct TaskReference {
  std::string task_list_id;
  std::string task_id;
};
Result<TaskReference> read_task_reference(const commands::Invocation& inv);

// `expectedContext`, required / absent-or-null gives none.
Result<AccountExpectation> read_account_expectation_argument(const commands::Invocation& inv);
Result<std::optional<AccountExpectation>> read_optional_account_expectation(const commands::Invocation& inv);
// `expectedContext` of the direct Google commands, required.
Result<GoogleAccountExpectation> deserialize_google_account_expectation(const commands::Invocation& inv);
// `analytics`; absent or null gives none, which callers treat as MutationOptions{}.
Result<std::optional<MutationOptions>> deserialize_mutation_options(const commands::Invocation& inv);

}  // namespace ardun
