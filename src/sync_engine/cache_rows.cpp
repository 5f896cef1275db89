/*
 * Reads and writes the cache tables for tasks and sync_meta, on a connection the caller supplies;
 * nothing here begins or commits a transaction. Task writes first consult the stored purge cutoff,
 * so a completed task that the archive clean-up covers is deleted instead of saved. Reads of tasks
 * go through read_task_row, which relies on a fixed column order.
 */
#include "sync_engine/cache_rows.hpp"

#include "common/random.hpp"

namespace ardun {

namespace {

// Digit texts are Unix seconds already; anything else goes through strftime, which
// gives NULL for a text it cannot read.
constexpr const char* kCompletionSeconds =
    "SELECT CASE WHEN ?1 NOT GLOB '*[^0-9]*' THEN CAST(?1 AS INTEGER) "
    "ELSE CAST(strftime('%s', ?1) AS INTEGER) END";

// A conflict on id updates the existing row, so a task moved to another list keeps one row with
// the new task_list_id. Parameter 12 is used twice, giving updated_at and last_synced_at the same
// time.
constexpr const char* kUpsertTask =
    "INSERT INTO tasks (id, task_list_id, title, notes, due, status, parent, position, completed, "
    "completed_at, raw_json, updated_at, last_synced_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?12) "
    "ON CONFLICT(id) DO UPDATE SET task_list_id = excluded.task_list_id, title = excluded.title, "
    "notes = excluded.notes, due = excluded.due, status = excluded.status, parent = excluded.parent, "
    "position = excluded.position, completed = excluded.completed, completed_at = excluded.completed_at, "
    "raw_json = excluded.raw_json, updated_at = excluded.updated_at, last_synced_at = excluded.last_synced_at";

// Uses SQLite only to evaluate the expression; no table is read. None means the text is not a time
// strftime understands, and purged_by_cutoff then keeps the task.
Result<std::optional<std::int64_t>> completion_seconds(sqlite::Connection& conn, const std::string& completed_at) {
  ARDUN_ASSIGN(auto stmt, sqlite::Statement::prepare(conn, kCompletionSeconds));
  ARDUN_TRY(stmt.bind_text(1, completed_at));
  ARDUN_ASSIGN(bool row, stmt.step());
  if (!row || stmt.column_is_null(0)) return std::optional<std::int64_t>();
  ARDUN_ASSIGN(auto seconds, stmt.column_int64(0));
  // A time before 1970 is an error, not none, and it fails the whole upsert. It also keeps the
  // later cast to unsigned from turning a negative number into a huge one.
  if (seconds < 0) return err("Integer " + std::to_string(seconds) + " out of range at index 0");
  return std::optional<std::int64_t>(seconds);
}

// True when the stored cutoff says this completed task was purged already.
Result<bool> purged_by_cutoff(sqlite::Connection& conn, const TaskRecord& task) {
  if (!task.completed) return false;
  ARDUN_ASSIGN(auto stored, read_sync_meta(conn, kArchivePurgedBeforeKey));
  if (!stored || !task.completed_at) return false;
  auto cutoff = parse_purge_cutoff(*stored);
  // An unreadable cutoff purges nothing, in line with purge_archived_tasks, which treats it as 0.
  if (!cutoff) return false;
  ARDUN_ASSIGN(auto seconds, completion_seconds(conn, *task.completed_at));
  if (!seconds) return false;
  // Inclusive, like the "<=" in the archive delete: a task completed exactly at the cutoff is
  // purged in both places.
  return *cutoff >= static_cast<std::uint64_t>(*seconds);
}

}  // namespace

// Accepts decimal digits with at most one leading plus: "+12" gives 12, while "", "+", "++1", "-1"
// and " 12" give none.
std::optional<std::uint64_t> parse_purge_cutoff(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Checks before multiplying so the value cannot wrap. At 1844674407370955161 a next digit 5
    // still fits, giving exactly UINT64_MAX, while a 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Success does not mean the task is now in the table: a purged one is removed and also reports
// success.
Status upsert_task_row(sqlite::Connection& conn, const TaskRecord& task) {
  ARDUN_ASSIGN(bool purged, purged_by_cutoff(conn, task));
  if (purged) {
    // Only the task itself: an active subtask listed before its archived parent stays.
    ARDUN_ASSIGN(auto del, sqlite::Statement::prepare(conn, "DELETE FROM tasks WHERE id = ?1"));
    ARDUN_TRY(del.bind_text(1, task.id));
    return del.run();
  }
  // The whole record is stored as JSON beside the columns; read_cached_task rebuilds the task from
  // the columns alone.
  const std::string raw_json = serialize_task_record(task);
  const std::string now = now_unix_seconds_text();
  ARDUN_ASSIGN(auto stmt, sqlite::Statement::prepare(conn, kUpsertTask));
  ARDUN_TRY(stmt.bind_text(1, task.id));
  ARDUN_TRY(stmt.bind_text(2, task.task_list_id));
  ARDUN_TRY(stmt.bind_text(3, task.title));
  ARDUN_TRY(stmt.bind_optional_text(4, task.notes));
  ARDUN_TRY(stmt.bind_optional_text(5, task.due));
  ARDUN_TRY(stmt.bind_text(6, task.status));
  ARDUN_TRY(stmt.bind_optional_text(7, task.parent));
  ARDUN_TRY(stmt.bind_optional_text(8, task.position));
  ARDUN_TRY(stmt.bind_int64(9, task.completed ? 1 : 0));
  ARDUN_TRY(stmt.bind_optional_text(10, task.completed_at));
  ARDUN_TRY(stmt.bind_text(11, raw_json));
  ARDUN_TRY(stmt.bind_text(12, now));
  return stmt.run();
}

Result<std::optional<TaskRecord>> read_cached_task(sqlite::Connection& conn, std::string_view id) {
  ARDUN_ASSIGN(auto stmt, sqlite::Statement::prepare(
                              conn, "SELECT id, task_list_id, title, notes, due, status, parent, position, "
                                    "completed, completed_at FROM tasks WHERE id = ?1"));
  ARDUN_TRY(stmt.bind_text(1, id));
  ARDUN_ASSIGN(bool row, stmt.step());
  if (!row) return std::optional<TaskRecord>();
  ARDUN_ASSIGN(TaskRecord t, read_task_row(stmt));
  return std::optional<TaskRecord>(std::move(t));
}

// The statement must already stand on a row, and its SELECT must list the ten columns in the order
// used by read_cached_task, since they are read by position. Changing that order means changing
// both.
Result<TaskRecord> read_task_row(sqlite::Statement& stmt) {
  TaskRecord t;
  ARDUN_ASSIGN(t.id, stmt.column_text(0));
  ARDUN_ASSIGN(t.task_list_id, stmt.column_text(1));
  ARDUN_ASSIGN(t.title, stmt.column_text(2));
  ARDUN_ASSIGN(t.notes, stmt.column_optional_text(3));
  ARDUN_ASSIGN(t.due, stmt.column_optional_text(4));
  ARDUN_ASSIGN(t.status, stmt.column_text(5));
  ARDUN_ASSIGN(t.parent, stmt.column_optional_text(6));
  ARDUN_ASSIGN(t.position, stmt.column_optional_text(7));
  ARDUN_ASSIGN(auto completed, stmt.column_int64(8));
  // Only a stored 1 counts as completed, matching the 1 or 0 that upsert_task_row binds.
  t.completed = completed == 1;
  ARDUN_ASSIGN(t.completed_at, stmt.column_optional_text(9));
  return t;
}

// Removes the task and the rows that name it as parent, one level down. An id with no rows is not
// an error.
Status delete_cached_task_tree(sqlite::Connection& conn, std::string_view id) {
  ARDUN_ASSIGN(auto stmt, sqlite::Statement::prepare(conn, "DELETE FROM tasks WHERE id = ?1 OR parent = ?1"));
  ARDUN_TRY(stmt.bind_text(1, id));
  return stmt.run();
}

// None means the key has no row; a stored empty text comes back as an empty string, so callers can
// tell the two apart.
Result<std::optional<std::string>> read_sync_meta(sqlite::Connection& conn, std::string_view key) {
  ARDUN_ASSIGN(auto stmt, sqlite::Statement::prepare(conn, "SELECT value FROM sync_meta WHERE key = ?1"));
  ARDUN_TRY(stmt.bind_text(1, key));
  ARDUN_ASSIGN(bool row, stmt.step());
  if (!row) return std::optional<std::string>();
  ARDUN_ASSIGN(auto value, stmt.column_text(0));
  return std::optional<std::string>(std::move(value));
}

// Inserts or overwrites the single row for this key; the text is stored as given, with no check of
// its format.
Status write_last_synced_at(sqlite::Connection& conn, std::string_view value) {
  ARDUN_ASSIGN(auto stmt, sqlite::Statement::prepare(
                              conn, "INSERT INTO sync_meta (key, value) VALUES (?1, ?2) "
                                    "ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
  ARDUN_TRY(stmt.bind_text(1, kLastSyncedAtKey));
  ARDUN_TRY(stmt.bind_text(2, value));
  return stmt.run();
}

// Succeeds as well when no bound is stored, so it can be called repeatedly.
Status clear_active_batch_bound(sqlite::Connection& conn) {
  ARDUN_ASSIGN(auto stmt, sqlite::Statement::prepare(conn, "DELETE FROM sync_meta WHERE key = ?1"));
  ARDUN_TRY(stmt.bind_text(1, kActiveSyncBatchMaxIdKey));
  return stmt.run();
}

// SQLite reports 0 for a database whose version was never set, which open_preferences_db takes as
// the sign that its one-time copy is still due.
Result<std::int64_t> read_user_version(sqlite::Connection& conn) {
  return sqlite::query_single_int64(conn, "PRAGMA user_version");
}

}  // namespace ardun
