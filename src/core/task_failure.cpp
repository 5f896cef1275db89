/*
 * Turns a task id into its failure text: 7 gives "task 7 panicked".
 */
#include "core/task_failure.hpp"

namespace ardun {

std::string failed_task_text(std::uint64_t task_id) { return "task " + std::to_string(task_id) + " panicked"; }

}  // namespace ardun
