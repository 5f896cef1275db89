#pragma once
// The front end's four local task changes. Each reads its arguments in declared order
// (the first failure answers at once), builds the change's analytics from the calling
// window, and runs the change on the blocking pool.
#include "shell/commands.hpp"

namespace ardun::commands {

// `input`, `expectedContext`, `analytics`; answers the placeholder task.
void handle_sync_create_task(Call call);
// `input`, `expectedContext`, `analytics`; answers the task and its local_sequence.
void handle_sync_update_task(Call call);
// `input`, `expectedContext`, `analytics`; answers the cached task as it was.
void handle_sync_move_task(Call call);
// `taskListId`, `taskId`, `expectedContext`, `analytics`; answers null.
void handle_sync_delete_task(Call call);

}  // namespace ardun::commands
