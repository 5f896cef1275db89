#pragma once
// The front end's Google Tasks commands: the two listings, and the four direct changes
// bound to the account the front end believes in (`expectedContext`).
#include "google_tasks/task_account_writes.hpp"
#include "shell/command_records.hpp"
#include "shell/commands.hpp"

namespace ardun {

namespace commands {

void handle_google_task_lists(Call call);
void handle_google_tasks(Call call);
void handle_google_create_task(Call call);
void handle_google_update_task(Call call);
void handle_google_move_task(Call call);
void handle_google_delete_task(Call call);

}  // namespace commands

}  // namespace ardun
