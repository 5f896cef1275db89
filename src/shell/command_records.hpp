#pragma once
// The records that travel as command arguments (`input`, `expectedContext`, `analytics`),
// their readers over an invocation, and the queued-payload readers and writers of the
// three task changes. Member names are matched exactly; an optional text that is missing
// or null is absent and an empty string is a value.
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

namespace ardun {

struct CreateTaskInput {
  std::string task_list_id;
  std::string title;
  std::optional<std::string> notes;
  std::optional<std::string> due;
  std::optional<std::string> parent;
  std::optional<std::string> previous;
  bool operator==(const CreateTaskInput&) const = default;
};

// An absent optional member leaves that part of the task unchanged.
struct UpdateTaskInput {
  std::string task_list_id;
  std::string task_id;
  std::optional<std::string> title;
  std::optional<std::string> notes;
  std::optional<std::string> due;
  std::optional<std::string> status;
  bool operator==(const UpdateTaskInput&) const = default;
};

// A move stays within `task_list_id`.
struct MoveTaskInput {
  std::string task_list_id;
  std::string task_id;
  std::optional<std::string> parent;
  std::optional<std::string> previous;
  bool operator==(const MoveTaskInput&) const = default;
};

// The account the caller expects; unknown members are refused.
struct AccountExpectation {
  std::string google_data_sub;
  std::uint64_t account_generation = 0;
  bool operator==(const AccountExpectation&) const = default;
};

// Same members as AccountExpectation; unknown members are ignored.
struct GoogleAccountExpectation {
  std::string google_data_sub;
  std::uint64_t account_generation = 0;
  bool operator==(const GoogleAccountExpectation&) const = default;
};

// Unknown members are refused; `suppress` must be a boolean when given.
struct MutationOptions {
  std::optional<std::string> entry_point;
  bool suppress = false;
  bool operator==(const MutationOptions&) const = default;
};

const json::Record<CreateTaskInput>& create_task_input_record();
const json::Record<UpdateTaskInput>& update_task_input_record();
const json::Record<MoveTaskInput>& move_task_input_record();
const json::Record<AccountExpectation>& account_expectation_record();
const json::Record<GoogleAccountExpectation>& google_account_expectation_record();
const json::Record<MutationOptions>& mutation_options_record();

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

// One JSON value as an AccountExpectation (the reader's message on failure, unwrapped).
Result<AccountExpectation> deserialize_account_expectation(const Json& value);
// `expectedContext`, required / absent-or-null gives none.
Result<AccountExpectation> read_account_expectation_argument(const commands::Invocation& inv);
Result<std::optional<AccountExpectation>> read_optional_account_expectation(const commands::Invocation& inv);
// `expectedContext` of the direct Google commands, required.
Result<GoogleAccountExpectation> deserialize_google_account_expectation(const commands::Invocation& inv);
// `analytics`; absent or null gives none, which callers treat as MutationOptions{}.
Result<std::optional<MutationOptions>> deserialize_mutation_options(const commands::Invocation& inv);

// Queued payload text back into its record, in text order with duplicates refused; the
// message ends with the line and column at which reading stopped.
Result<CreateTaskInput> parse_create_task_payload(std::string_view text);
Result<UpdateTaskInput> parse_update_task_payload(std::string_view text);
Result<MoveTaskInput> parse_move_task_payload(std::string_view text);

// The payload object of a queued change: every member present, absent optional text as
// null. Json keeps the members in byte order, so to_json_text gives the stored form.
Json serialize_create_payload(const CreateTaskInput& input);
Json serialize_update_payload(const UpdateTaskInput& input);
Json serialize_move_payload(const MoveTaskInput& input);

}  // namespace ardun
