#pragma once
// Single-row reads and writes of the account store's `tasks` and `sync_meta` tables. Each
// runs on the caller's connection, inside whatever transaction the caller holds.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "google_tasks/task_records.hpp"
#include "sync_engine/sqlite_db.hpp"

namespace ardun {

inline constexpr std::string_view kLastSyncedAtKey = "lastSyncedAt";
inline constexpr std::string_view kActiveSyncBatchMaxIdKey = "activeSyncBatchMaxId";
inline constexpr std::string_view kArchivePurgedBeforeKey = "archivePurgedBefore";

// Writes the task, or, when it is completed no later than the stored purge cutoff,
// removes it so a sync never brings back what the archive purge took away.
Status upsert_task_row(sqlite::Connection& conn, const TaskRecord& task);
Result<std::optional<TaskRecord>> read_cached_task(sqlite::Connection& conn, std::string_view id);
// The task of the current row of a statement that selects id, task_list_id, title, notes,
// due, status, parent, position, completed, completed_at in that order.
Result<TaskRecord> read_task_row(sqlite::Statement& stmt);
// The task and its direct subtasks; deeper levels stay.
Status delete_cached_task_tree(sqlite::Connection& conn, std::string_view id);

Result<std::optional<std::string>> read_sync_meta(sqlite::Connection& conn, std::string_view key);
Status write_last_synced_at(sqlite::Connection& conn, std::string_view value);
Status clear_active_batch_bound(sqlite::Connection& conn);

Result<std::int64_t> read_user_version(sqlite::Connection& conn);

// An optional "+", then ASCII digits only (at least one), no overflow; else none.
std::optional<std::uint64_t> parse_purge_cutoff(std::string_view text);

}  // namespace ardun
