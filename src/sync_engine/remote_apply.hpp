#pragma once
// Google's copy into the cache after a push, in one immediate transaction: updates that
// wait for confirmation are confirmed when Google shows what they sent, the task lists
// are replaced, and Google's tasks are written and vanished ones removed, sparing every
// task an unfinished queue row still names and every local placeholder.
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "google_tasks/task_records.hpp"
#include "sync_engine/sqlite_db.hpp"

namespace ardun {

// The ids of the update rows confirmed, ascending. Any error leaves the cache and the
// queue exactly as they were.
Result<std::vector<std::int64_t>> apply_remote_snapshot(sqlite::Connection& conn,
                                                        const std::vector<TaskListRecord>& lists,
                                                        const std::vector<TaskRecord>& tasks);

// A later delete of the task that the push already completed.
Result<bool> has_later_completed_delete(sqlite::Connection& conn, std::int64_t id, std::string_view task_id);
// id, task_id, task_list_id, payload_json of the confirming updates, by id.
Result<sqlite::Statement> list_confirming_updates(sqlite::Connection& conn);

}  // namespace ardun
