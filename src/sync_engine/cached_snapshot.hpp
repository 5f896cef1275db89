#pragma once
// The whole task cache of the signed-in account as the front end sees it, read from the
// account store without any network: lists, tasks, the last sync time and the queue
// counters.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "google_tasks/task_records.hpp"
#include "sync_engine/sqlite_db.hpp"

namespace ardun {

class App;

struct SyncSnapshot {
  std::int64_t mutation_sequence = 0;  // largest queue id ever assigned; never decreases
  std::optional<std::string> google_data_sub;  // none when the owner row is missing
  std::uint64_t account_generation = 0;
  std::int64_t quarantined_operation_count = 0;
  std::int64_t reconciliation_count = 0;
  std::vector<TaskListRecord> task_lists;  // by title, ASCII case ignored
  std::vector<TaskRecord> tasks;           // in load_cached_tasks order
  std::optional<std::string> last_synced_at;
  std::int64_t pending_count = 0;  // queue rows not completed
  bool offline = false;
};

// Members in declared order. The second form moves the texts into the tree, for replies
// of many thousand tasks.
OrderedJson serialize_sync_snapshot(const SyncSnapshot& snapshot);
OrderedJson serialize_sync_snapshot(SyncSnapshot&& snapshot);

// serialize_sync_snapshot's text, written without the tree.
void write_sync_snapshot_text(JsonTextWriter& w, const SyncSnapshot& snapshot);

// Reads only; account_generation and quarantined_operation_count are left 0 for the
// caller to fill in.
Result<SyncSnapshot> build_cached_snapshot(sqlite::Connection& conn, bool offline);
// Ordered by list, then position (none first), then updated_at.
Result<std::vector<TaskRecord>> load_cached_tasks(sqlite::Connection& conn);
Result<std::int64_t> count_reconciliation_operations(sqlite::Connection& conn);

// The body of sync_cached_snapshot: under the shared account lock, the signed-in
// account's snapshot with the generation and the quarantined operations filled in.
Result<SyncSnapshot> cached_snapshot_job(App& app);
// The same snapshot as its reply text, byte for byte to_json_text(serialize_sync_snapshot(..)),
// written straight from the rows.
Result<JsonTextBytes> cached_snapshot_text_job(App& app);

// The snapshot order of the tasks, covering every column the snapshot reads, so the rows
// come from it without sorting the table. Made when the store is prepared (files of
// earlier builds get it too).
inline constexpr const char* kCreateSnapshotOrderIndex =
    "CREATE INDEX IF NOT EXISTS tasks_snapshot_order ON tasks (task_list_id, position, updated_at, id, title, "
    "notes, due, status, parent, completed, completed_at);";

// The tasks in snapshot order but for ties, read from tasks_snapshot_order alone, which
// holds every column and the rowid, so SQLite needs no sorter.
inline constexpr const char* kSnapshotTaskRows =
    "SELECT id, task_list_id, title, notes, due, status, parent, position, completed, completed_at, updated_at, "
    "rowid FROM tasks ORDER BY task_list_id, position, updated_at";

}  // namespace ardun
