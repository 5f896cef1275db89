#pragma once
// The three task changes as records (`input`), the account the caller expects
// (`expectedContext`), the change's analytics options (`analytics`), and the queued
// payload readers and writers of the changes. Member names are matched exactly; an
// optional text that is missing or null is absent and an empty string is a value.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/json_reader.hpp"
#include "common/result.hpp"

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

// One JSON value as an AccountExpectation (the reader's message on failure, unwrapped).
Result<AccountExpectation> deserialize_account_expectation(const Json& value);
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
