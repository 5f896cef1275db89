/*
 * Reads and writes the pending_queue table, in which local changes wait for a sync run. A change
 * enters through enqueue_pending_operation as a 'waiting' row; attach_analytics_context then
 * completes that row by its rowid, so both must run on the same connection with no other insert
 * between them. The two read functions share one column list and read_row. Enqueue and the reads
 * report their errors, while the analytics helpers swallow theirs, so a lost context does not fail
 * a change.
 */
#include "sync_engine/pending_queue.hpp"

#include "common/random.hpp"
#include "sync_engine/account_cache.hpp"

namespace ardun {

namespace {

// Leaves out last_error, synced_at and the two analytics columns, so these start at the table's
// defaults.
constexpr const char* kInsertOperation =
    "INSERT INTO pending_queue (operation, local_id, task_list_id, task_id, task_title, payload_json, "
    "created_at, attempt_count, sync_status, operation_id, google_data_sub) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, 'waiting', ?8, ?9)";

constexpr const char* kAttachAnalytics = "UPDATE pending_queue SET analytics_context = ?1 WHERE id = ?2";

constexpr const char* kOpenCreateOf =
    "SELECT 1 FROM pending_queue WHERE operation = 'create_task' AND local_id = ?1 "
    "AND sync_status <> 'completed' LIMIT 1";

// ?1 appears twice but is bound once: local_id finds the create row, task_id the later changes to
// the same task.
constexpr const char* kClearOpenAnalytics =
    "UPDATE pending_queue SET analytics_context = NULL, analytics_sent = 1 "
    "WHERE (local_id = ?1 OR task_id = ?1) AND sync_status <> 'completed'";

// The order is tied to read_row, which reads by position from 0 (id) to 15 (operation_id); a
// column added in the middle shifts those after it.
constexpr const char* kSelectColumns =
    "SELECT id, operation, local_id, task_list_id, task_id, task_title, payload_json, created_at, "
    "attempt_count, last_error, sync_status, synced_at, analytics_context, analytics_sent, google_data_sub, "
    "operation_id FROM pending_queue";

Result<PendingOperation> read_row(const sqlite::Statement& s) {
  PendingOperation op;
  ARDUN_ASSIGN(op.id, s.column_int64(0));
  ARDUN_ASSIGN(op.operation, s.column_text(1));
  ARDUN_ASSIGN(op.local_id, s.column_optional_text(2));
  ARDUN_ASSIGN(op.task_list_id, s.column_text(3));
  ARDUN_ASSIGN(op.task_id, s.column_optional_text(4));
  ARDUN_ASSIGN(op.task_title, s.column_optional_text(5));
  ARDUN_ASSIGN(op.payload_json, s.column_text(6));
  ARDUN_ASSIGN(op.created_at, s.column_text(7));
  ARDUN_ASSIGN(op.attempt_count, s.column_int64(8));
  ARDUN_ASSIGN(op.last_error, s.column_optional_text(9));
  ARDUN_ASSIGN(op.sync_status, s.column_text(10));
  ARDUN_ASSIGN(op.synced_at, s.column_optional_text(11));
  ARDUN_ASSIGN(op.analytics_context, s.column_optional_text(12));
  ARDUN_ASSIGN(op.analytics_sent, s.column_int64(13));
  ARDUN_ASSIGN(op.google_data_sub, s.column_text(14));
  ARDUN_ASSIGN(op.operation_id, s.column_text(15));
  return op;
}

}  // namespace

std::string pending_payload_text(const Json& payload) { return to_json_text(payload); }

Status enqueue_pending_operation(sqlite::Connection& conn, std::string_view operation,
                                 const std::optional<std::string>& local_id, std::string_view task_list_id,
                                 const std::optional<std::string>& task_id,
                                 const std::optional<std::string>& task_title, const Json& payload) {
  const std::string payload_json = pending_payload_text(payload);
  const std::string created_at = now_unix_seconds_text();
  const std::string operation_id = random_alphanumeric(kOperationIdLength);
  // The owner of the row comes from the opened database, not from the caller. If it cannot be
  // read, nothing is inserted.
  ARDUN_ASSIGN(std::string sub, read_account_context_sub(conn));
  ARDUN_ASSIGN(auto stmt, sqlite::Statement::prepare(conn, kInsertOperation));
  ARDUN_TRY(stmt.bind_text(1, operation));
  ARDUN_TRY(stmt.bind_optional_text(2, local_id));
  ARDUN_TRY(stmt.bind_text(3, task_list_id));
  ARDUN_TRY(stmt.bind_optional_text(4, task_id));
  ARDUN_TRY(stmt.bind_optional_text(5, task_title));
  ARDUN_TRY(stmt.bind_text(6, payload_json));
  ARDUN_TRY(stmt.bind_text(7, created_at));
  ARDUN_TRY(stmt.bind_text(8, operation_id));
  ARDUN_TRY(stmt.bind_text(9, sub));
  return stmt.run();
}

void attach_analytics_context(sqlite::Connection& conn, const MutationAnalytics& analytics) {
  // Without an epoch the row is left as it was inserted; the delete of a task with an open create
  // relies on this.
  if (!analytics.epoch) return;
  const std::string text = serialize_mutation_analytics(analytics);
  auto stmt = sqlite::Statement::prepare(conn, kAttachAnalytics);
  if (!stmt.ok()) return;
  if (!stmt->bind_text(1, text).ok() || !stmt->bind_int64(2, conn.last_insert_rowid()).ok()) return;
  (void)stmt->run();
}

// A database error reads as false, so the delete then goes on as for a task without an open
// create.
bool has_open_create_operation(sqlite::Connection& conn, std::string_view task_id) {
  auto stmt = sqlite::Statement::prepare(conn, kOpenCreateOf);
  if (!stmt.ok() || !stmt->bind_text(1, task_id).ok()) return false;
  auto row = stmt->step();
  return row.ok() && *row;
}

void clear_open_task_analytics(sqlite::Connection& conn, std::string_view task_id) {
  auto stmt = sqlite::Statement::prepare(conn, kClearOpenAnalytics);
  if (!stmt.ok() || !stmt->bind_text(1, task_id).ok()) return;
  (void)stmt->run();
}

Result<std::vector<PendingOperation>> read_pending_operations(sqlite::Connection& conn) {
  // Ascending ids put a task's create before the changes queued after it.
  ARDUN_ASSIGN(auto stmt, sqlite::Statement::prepare(conn, std::string(kSelectColumns) + " ORDER BY id"));
  std::vector<PendingOperation> out;
  while (true) {
    ARDUN_ASSIGN(bool row, stmt.step());
    if (!row) break;
    // One unreadable row fails the whole read, and the rows collected so far are dropped with it.
    ARDUN_ASSIGN(auto op, read_row(stmt));
    out.push_back(std::move(op));
  }
  return out;
}

Result<std::optional<PendingOperation>> read_pending_operation(sqlite::Connection& conn, std::int64_t id) {
  ARDUN_ASSIGN(auto stmt, sqlite::Statement::prepare(conn, std::string(kSelectColumns) + " WHERE id = ?1"));
  ARDUN_TRY(stmt.bind_int64(1, id));
  ARDUN_ASSIGN(bool row, stmt.step());
  // An unknown id is a success with an empty optional, so callers can tell it from a database
  // error.
  if (!row) return std::optional<PendingOperation>();
  ARDUN_ASSIGN(auto op, read_row(stmt));
  return std::optional<PendingOperation>(std::move(op));
}

}  // namespace ardun
