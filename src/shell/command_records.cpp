/*
 * Binds argument keys to record descriptions and leaves the reading to the templates in commands,
 * which also word the failures. Commands therefore share one spelling of each key.
 */
#include "shell/command_records.hpp"

namespace ardun {

Result<CreateTaskInput> deserialize_create_task_input(const commands::Invocation& inv) {
  return commands::read_command_argument(inv, "input", create_task_input_record());
}

Result<UpdateTaskInput> deserialize_update_task_input(const commands::Invocation& inv) {
  return commands::read_command_argument(inv, "input", update_task_input_record());
}

Result<MoveTaskInput> deserialize_move_task_input(const commands::Invocation& inv) {
  return commands::read_command_argument(inv, "input", move_task_input_record());
}

// The first failure returns at once, so with both keys missing the error names taskListId.
Result<TaskReference> read_task_reference(const commands::Invocation& inv) {
  TaskReference ref;
  ARDUN_ASSIGN(ref.task_list_id, commands::read_string_argument(inv, "taskListId"));
  ARDUN_ASSIGN(ref.task_id, commands::read_string_argument(inv, "taskId"));
  return ref;
}

Result<AccountExpectation> read_account_expectation_argument(const commands::Invocation& inv) {
  return commands::read_command_argument(inv, "expectedContext", account_expectation_record());
}

// Only an absent or null argument gives none; a malformed record is still an error, so a bad
// expectation is not mistaken for no expectation.
Result<std::optional<AccountExpectation>> read_optional_account_expectation(const commands::Invocation& inv) {
  return commands::read_optional_command_argument(inv, "expectedContext", account_expectation_record());
}

// Shares the key with the account expectation above but reads a different record, so the two
// readers are not interchangeable.
Result<GoogleAccountExpectation> deserialize_google_account_expectation(const commands::Invocation& inv) {
  return commands::read_command_argument(inv, "expectedContext", google_account_expectation_record());
}

// Malformed options are an error here, not none.
Result<std::optional<MutationOptions>> deserialize_mutation_options(const commands::Invocation& inv) {
  return commands::read_optional_command_argument(inv, "analytics", mutation_options_record());
}

}  // namespace ardun
