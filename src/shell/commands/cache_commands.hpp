#pragma once
// The front end's commands over the account store and the settings: the cached
// snapshot, the queue status, reading and writing settings, and the archive purge.
#include "shell/commands.hpp"

namespace ardun::commands {

// No arguments; answers the snapshot object.
void handle_sync_cached_snapshot(Call call);
// `summaryOnly` (boolean; absent or null is false); answers the queue status.
void handle_sync_queue_status(Call call);
// No arguments; answers one object of every setting.
void handle_sync_app_settings(Call call);
// `key` (string), `value` (string; absent or null removes), `expectedContext` (optional);
// answers null.
void handle_sync_set_app_setting(Call call);
// `olderThanDays` (u32) and `expectedContext` (required); answers the purge result.
void handle_sync_purge_archived_tasks(Call call);

}  // namespace ardun::commands
