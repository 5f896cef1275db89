#pragma once
#include <cstdint>
#include <string>

namespace ardun {

// "task <id> panicked": the failure text of a blocking task. The exception's own message
// is never carried, since it could hold a secret.
std::string failed_task_text(std::uint64_t task_id);

}  // namespace ardun
