/*
 * Brings the cached lists and tasks in line with a snapshot of Google's data and settles the
 * updates that were waiting to show up there. apply_remote_snapshot opens the transaction, and
 * apply_in_transaction works in a fixed order: confirm updates, read which ids the queue still
 * holds, replace the lists, write the tasks, then remove cached ids absent from the snapshot. The
 * order matters because completing a queue row decides whether its task is still held back.
 * Confirmation goes field by field, with read_field_writers telling which later update has taken a
 * field over.
 */
#include "sync_engine/remote_apply.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/random.hpp"
#include "sync_engine/task_changes.hpp"
#include "sync_engine/cache_rows.hpp"
#include "sync_engine/cached_snapshot.hpp"
#include "sync_engine/local_changes.hpp"
#include "sync_engine/queue_push.hpp"

namespace ardun {

namespace {

// EXISTS stops at the first match, so a run with nothing to confirm skips the task index and the
// payload parsing of confirm_updates.
constexpr const char* kAnyConfirming =
    "SELECT EXISTS (SELECT 1 FROM pending_queue WHERE sync_status = 'confirming' AND operation = 'update_task')";
constexpr const char* kConfirming =
    "SELECT id, task_id, task_list_id, payload_json FROM pending_queue "
    "WHERE sync_status = 'confirming' AND operation = 'update_task' ORDER BY id";
// An update whose send was interrupted still names a created task by its local id.
constexpr const char* kUpdatesOfConfirmed =
    "SELECT id, task_id, payload_json FROM pending_queue WHERE operation = 'update_task' AND "
    "(substr(task_id, 1, 6) = 'local-' OR task_id IN "
    "(SELECT task_id FROM pending_queue WHERE sync_status = 'confirming' AND operation = 'update_task'))";
// "Later" means a higher queue id. For update row 7, a completed delete in row 9 counts, while one
// in row 4 does not.
constexpr const char* kLaterCompletedDelete =
    "SELECT EXISTS (SELECT 1 FROM pending_queue WHERE id > ?1 AND task_id = ?2 AND operation = 'delete_task' "
    "AND sync_status = 'completed')";
constexpr const char* kProtected =
    "SELECT task_id, local_id FROM pending_queue WHERE sync_status <> 'completed'";
constexpr const char* kInsertList =
    "INSERT INTO task_lists (id, title, raw_json, updated_at, last_synced_at) VALUES (?1, ?2, ?3, ?4, ?4) "
    "ON CONFLICT(id) DO UPDATE SET title = excluded.title, raw_json = excluded.raw_json, "
    "updated_at = excluded.updated_at, last_synced_at = excluded.last_synced_at";
// Takes the direct subtasks along with the task. One level is matched, by the parent column.
constexpr const char* kDeleteTree = "DELETE FROM tasks WHERE id = ?1 OR parent = ?1";
constexpr const char* kCachedIds = "SELECT id FROM tasks";

struct PairHash {
  std::size_t operator()(const std::pair<std::string, std::string>& p) const {
    return std::hash<std::string>()(p.first) * 31 + std::hash<std::string>()(p.second);
  }
};

// Highest update row id per field: title, notes, due, status, by the task's Google id (a
// local id is resolved through its create), so a later update counts whatever id it names.
using FieldWriters = std::unordered_map<std::string, std::array<std::int64_t, 4>>;

Result<bool> query_exists(sqlite::Statement& stmt) {
  ARDUN_ASSIGN(bool row, stmt.step());
  if (!row) return false;
  ARDUN_ASSIGN(std::int64_t v, stmt.column_int64(0));
  return v != 0;
}

// Rows are read whatever their sync_status, so an update that is still waiting and one that is
// already completed both count as writers. One payload that does not parse fails the whole
// snapshot.
Result<FieldWriters> read_field_writers(sqlite::Connection& conn) {
  FieldWriters writers;
  ARDUN_ASSIGN(auto stmt, sqlite::Statement::prepare(conn, kUpdatesOfConfirmed));
  while (true) {
    ARDUN_ASSIGN(bool row, stmt.step());
    if (!row) return writers;
    ARDUN_ASSIGN(std::int64_t id, stmt.column_int64(0));
    ARDUN_ASSIGN(auto named, stmt.column_optional_text(1));
    ARDUN_ASSIGN(std::string payload, stmt.column_text(2));
    if (!named) continue;
    ARDUN_ASSIGN(std::string task_id, resolve_task_id(conn, {}, *named));
    ARDUN_ASSIGN(UpdateTaskInput update, parse_update_task_payload(payload));
    auto& slots = writers.try_emplace(task_id, std::array<std::int64_t, 4>{0, 0, 0, 0}).first->second;
    // The order title, notes, due, status is shared with the slot indexes in confirm_updates, so
    // change both together.
    const bool sends[4] = {update.title.has_value(), update.notes.has_value(), update.due.has_value(),
                           update.status.has_value()};
    // Zero stands for "no update sends this field". If row 5 sends a title and row 8 a title and
    // notes, the slots end as {8, 8, 0, 0}, in whatever order the rows arrive.
    for (int i = 0; i < 4; ++i)
      if (sends[i]) slots[i] = std::max(slots[i], id);
  }
}

// Completes the confirming updates whose remaining fields Google's copy shows and returns their
// ids in queue order. A row that does not match stays confirming, and so keeps protecting its task
// in read_protected_ids.
Result<std::vector<std::int64_t>> confirm_updates(sqlite::Connection& conn, const std::vector<TaskRecord>& tasks) {
  std::vector<std::int64_t> confirmed;
  std::unordered_map<std::pair<std::string, std::string>, const TaskRecord*, PairHash> index;
  // Keyed by list and task id together, so a task found under another list than the row names
  // counts as absent. The pointers refer into the caller's vector, which must stay unchanged while
  // the index is in use.
  for (const auto& t : tasks) index[{t.task_list_id, t.id}] = &t;
  ARDUN_ASSIGN(FieldWriters writers, read_field_writers(conn));
  struct Row {
    std::int64_t id;
    std::string task_id, task_list_id, payload;
  };
  // The rows are copied out first, so the SELECT is finished before mark_operation_completed works
  // on the same queue.
  std::vector<Row> rows;
  {
    ARDUN_ASSIGN(auto stmt, list_confirming_updates(conn));
    while (true) {
      ARDUN_ASSIGN(bool row, stmt.step());
      if (!row) break;
      Row r;
      ARDUN_ASSIGN(r.id, stmt.column_int64(0));
      ARDUN_ASSIGN(r.task_id, stmt.column_text(1));
      ARDUN_ASSIGN(r.task_list_id, stmt.column_text(2));
      ARDUN_ASSIGN(r.payload, stmt.column_text(3));
      rows.push_back(std::move(r));
    }
  }
  for (const Row& r : rows) {
    auto it = index.find({r.task_list_id, r.task_id});
    bool done = false;
    if (it != index.end()) {
      ARDUN_ASSIGN(UpdateTaskInput update, parse_update_task_payload(r.payload));
      // The row is itself among the writers, hence the strict comparison: with slots {8, 8, 0, 0},
      // row 5 drops title and notes from its check, while row 8 keeps both.
      if (auto w = writers.find(r.task_id); w != writers.end()) {
        // A later update sends that field again; Google's copy is its business.
        if (w->second[0] > r.id) update.title.reset();
        if (w->second[1] > r.id) update.notes.reset();
        if (w->second[2] > r.id) update.due.reset();
        if (w->second[3] > r.id) update.status.reset();
      }
      done = remote_task_matches_update(*it->second, update);
    } else {
      // The task is not in the snapshot, so there is nothing to compare. A completed later delete
      // explains the absence and settles the update; without one the row goes on waiting.
      ARDUN_ASSIGN(done, has_later_completed_delete(conn, r.id, r.task_id));
    }
    if (!done) continue;
    ARDUN_TRY(mark_operation_completed(conn, r.id));
    confirmed.push_back(r.id);
  }
  return confirmed;
}

// Both ids of a row are collected, because the cache may know the task by either one. A null
// column adds nothing.
Result<std::unordered_set<std::string>> read_protected_ids(sqlite::Connection& conn) {
  std::unordered_set<std::string> ids;
  ARDUN_ASSIGN(auto stmt, sqlite::Statement::prepare(conn, kProtected));
  while (true) {
    ARDUN_ASSIGN(bool row, stmt.step());
    if (!row) return ids;
    ARDUN_ASSIGN(auto task_id, stmt.column_optional_text(0));
    ARDUN_ASSIGN(auto local_id, stmt.column_optional_text(1));
    if (task_id) ids.insert(std::move(*task_id));
    if (local_id) ids.insert(std::move(*local_id));
  }
}

// Clearing the table first drops lists that Google no longer has, and an empty input leaves it
// empty. Should an id occur twice in the input, the insert's conflict clause lets the last one
// win.
Status replace_task_lists(sqlite::Connection& conn, const std::vector<TaskListRecord>& lists) {
  ARDUN_TRY(conn.exec("DELETE FROM task_lists"));
  for (const auto& list : lists) {
    ARDUN_ASSIGN(auto stmt, sqlite::Statement::prepare(conn, kInsertList));
    const std::string raw = serialize_task_list_record(list);
    const std::string now = now_unix_seconds_text();
    ARDUN_TRY(stmt.bind_text(1, list.id));
    ARDUN_TRY(stmt.bind_text(2, list.title));
    ARDUN_TRY(stmt.bind_text(3, raw));
    ARDUN_TRY(stmt.bind_text(4, now));
    ARDUN_TRY(stmt.run());
  }
  return {};
}

Result<std::vector<std::int64_t>> apply_in_transaction(sqlite::Connection& conn,
                                                       const std::vector<TaskListRecord>& lists,
                                                       const std::vector<TaskRecord>& tasks) {
  std::vector<std::int64_t> confirmed;
  {
    // This must come before read_protected_ids: a row completed here no longer protects its task,
    // so Google's copy of it can be written in this same run.
    ARDUN_ASSIGN(auto any, sqlite::Statement::prepare(conn, kAnyConfirming));
    ARDUN_ASSIGN(bool has_confirming, query_exists(any));
    if (has_confirming) {
      ARDUN_ASSIGN(confirmed, confirm_updates(conn, tasks));
    }
  }
  ARDUN_ASSIGN(auto protected_ids, read_protected_ids(conn));
  std::unordered_set<std::string> remote_ids;
  remote_ids.reserve(tasks.size());
  for (const auto& t : tasks) remote_ids.insert(t.id);
  ARDUN_TRY(replace_task_lists(conn, lists));
  // Writing Google's values over a protected task would replace a local change that the queue has
  // not finished with.
  for (const auto& t : tasks)
    if (!protected_ids.contains(t.id)) ARDUN_TRY(upsert_task_row(conn, t));
  // Only the ids: the whole cached rows beside Google's copy would double the run's peak.
  std::vector<std::string> stale;
  {
    ARDUN_ASSIGN(auto ids, sqlite::Statement::prepare(conn, kCachedIds));
    while (true) {
      ARDUN_ASSIGN(bool row, ids.step());
      if (!row) break;
      ARDUN_ASSIGN(std::string id, ids.column_text(0));
      // Local placeholders are unknown to Google by nature, so their absence from the snapshot
      // says nothing. An empty snapshot makes every other unprotected id stale.
      if (id.starts_with(kLocalTaskIdPrefix) || remote_ids.contains(id) || protected_ids.contains(id)) continue;
      stale.push_back(std::move(id));
    }
  }
  // Deleting starts once the SELECT over the same table is done. A subtask already removed with
  // its parent may be listed too; its own delete then matches no row, which is not an error.
  for (const auto& id : stale) {
    ARDUN_ASSIGN(auto remove, sqlite::Statement::prepare(conn, kDeleteTree));
    ARDUN_TRY(remove.bind_text(1, id));
    ARDUN_TRY(remove.run());
  }
  return confirmed;
}

}  // namespace

Result<bool> has_later_completed_delete(sqlite::Connection& conn, std::int64_t id, std::string_view task_id) {
  ARDUN_ASSIGN(auto stmt, sqlite::Statement::prepare(conn, kLaterCompletedDelete));
  ARDUN_TRY(stmt.bind_int64(1, id));
  ARDUN_TRY(stmt.bind_text(2, task_id));
  return query_exists(stmt);
}

// The statement comes back unstepped, and the caller reads it to the end.
Result<sqlite::Statement> list_confirming_updates(sqlite::Connection& conn) {
  return sqlite::Statement::prepare(conn, kConfirming);
}

Result<std::vector<std::int64_t>> apply_remote_snapshot(sqlite::Connection& conn,
                                                        const std::vector<TaskListRecord>& lists,
                                                        const std::vector<TaskRecord>& tasks) {
  // Immediate takes the write lock before the queue is read, so no other connection can change the
  // queue between the protection check and the writes that rely on it.
  ARDUN_ASSIGN(auto tx, sqlite::Transaction::begin(conn, sqlite::Transaction::Kind::Immediate));
  // An error returns from here with the guard uncommitted, and its destructor rolls back the
  // confirmations along with the cache writes.
  ARDUN_ASSIGN(auto confirmed, apply_in_transaction(conn, lists, tasks));
  ARDUN_TRY(tx.commit());
  return confirmed;
}

}  // namespace ardun
