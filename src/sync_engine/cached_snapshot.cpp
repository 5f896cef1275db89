#include "sync_engine/cached_snapshot.hpp"

#include "google_tasks/access_tokens.hpp"
#include "google_tasks/account_state.hpp"
#include "google_tasks/stored_credentials.hpp"
#include "core/app.hpp"
#include "sync_engine/account_cache.hpp"
#include "sync_engine/cache_rows.hpp"
#include "sync_engine/legacy_quarantine.hpp"

namespace ardun {

namespace {

constexpr const char* kMutationSequence = "SELECT seq FROM sqlite_sequence WHERE name = 'pending_queue'";
constexpr const char* kTaskLists = "SELECT id, title FROM task_lists ORDER BY title COLLATE NOCASE";
// No index has this order (the schema's index list is fixed), so every call sorts.
constexpr const char* kTasks =
    "SELECT id, task_list_id, title, notes, due, status, parent, position, completed, completed_at "
    "FROM tasks ORDER BY task_list_id, position, updated_at";
// Two ranges of the status index in place of "<> 'completed'", which would walk every
// entry: a long-lived queue is almost all completed rows.
constexpr const char* kPendingCount =
    "SELECT (SELECT COUNT(*) FROM pending_queue WHERE sync_status < 'completed') + "
    "(SELECT COUNT(*) FROM pending_queue WHERE sync_status > 'completed')";
constexpr const char* kReconciliationCount =
    "SELECT COUNT(*) FROM pending_queue WHERE sync_status = 'reconciliation'";

Result<std::int64_t> read_mutation_sequence(sqlite::Connection& conn) {
  ARDUN_ASSIGN(auto stmt, sqlite::Statement::prepare(conn, kMutationSequence));
  ARDUN_ASSIGN(bool row, stmt.step());
  if (!row) return std::int64_t{0};
  return stmt.column_int64(0);
}

Result<std::vector<TaskListRecord>> load_cached_task_lists(sqlite::Connection& conn) {
  ARDUN_ASSIGN(auto stmt, sqlite::Statement::prepare(conn, kTaskLists));
  std::vector<TaskListRecord> lists;
  while (true) {
    ARDUN_ASSIGN(bool row, stmt.step());
    if (!row) return lists;
    TaskListRecord list;
    ARDUN_ASSIGN(list.id, stmt.column_text(0));
    ARDUN_ASSIGN(list.title, stmt.column_text(1));
    lists.push_back(std::move(list));
  }
}

// The owner row is written by the store's first open; a file without it answers null.
Result<std::optional<std::string>> read_optional_owner(sqlite::Connection& conn) {
  ARDUN_ASSIGN(auto stmt,
               sqlite::Statement::prepare(conn, "SELECT google_data_sub FROM account_context WHERE singleton = 1"));
  ARDUN_ASSIGN(bool row, stmt.step());
  if (!row) return std::optional<std::string>();
  ARDUN_ASSIGN(auto sub, stmt.column_text(0));
  return std::optional<std::string>(std::move(sub));
}

OrderedJson text_or_null(std::optional<std::string>&& text) {
  return text ? OrderedJson(std::move(*text)) : OrderedJson(nullptr);
}

// The members of task_record_json in its order, built without key searches, regrowth or
// copies: a snapshot tree holds ten members for every cached task.
OrderedJson moved_task_json(TaskRecord&& t) {
  OrderedJson::object_t members;
  members.reserve(10);
  members.emplace_back("id", std::move(t.id));
  members.emplace_back("task_list_id", std::move(t.task_list_id));
  members.emplace_back("title", std::move(t.title));
  members.emplace_back("notes", text_or_null(std::move(t.notes)));
  members.emplace_back("due", text_or_null(std::move(t.due)));
  members.emplace_back("status", std::move(t.status));
  members.emplace_back("parent", text_or_null(std::move(t.parent)));
  members.emplace_back("position", text_or_null(std::move(t.position)));
  members.emplace_back("completed", t.completed);
  members.emplace_back("completed_at", text_or_null(std::move(t.completed_at)));
  return OrderedJson(std::move(members));
}

}  // namespace

OrderedJson serialize_sync_snapshot(SyncSnapshot&& s) {
  OrderedJson tasks = OrderedJson::array();
  auto& elements = tasks.get_ref<OrderedJson::array_t&>();
  elements.reserve(s.tasks.size());
  for (TaskRecord& t : s.tasks) elements.push_back(moved_task_json(std::move(t)));
  s.tasks.clear();
  OrderedJson out = serialize_sync_snapshot(static_cast<const SyncSnapshot&>(s));
  out["tasks"] = std::move(tasks);
  return out;
}

OrderedJson serialize_sync_snapshot(const SyncSnapshot& s) {
  OrderedJson out = OrderedJson::object();
  out["mutation_sequence"] = s.mutation_sequence;
  out["google_data_sub"] = s.google_data_sub ? OrderedJson(*s.google_data_sub) : OrderedJson(nullptr);
  out["account_generation"] = s.account_generation;
  out["quarantined_operation_count"] = s.quarantined_operation_count;
  out["reconciliation_count"] = s.reconciliation_count;
  out["task_lists"] = task_list_records_json(s.task_lists);
  out["tasks"] = task_records_json(s.tasks);
  out["last_synced_at"] = s.last_synced_at ? OrderedJson(*s.last_synced_at) : OrderedJson(nullptr);
  out["pending_count"] = s.pending_count;
  out["offline"] = s.offline;
  return out;
}

Result<std::vector<TaskRecord>> load_cached_tasks(sqlite::Connection& conn) {
  ARDUN_ASSIGN(auto stmt, sqlite::Statement::prepare(conn, kTasks));
  std::vector<TaskRecord> tasks;
  while (true) {
    ARDUN_ASSIGN(bool row, stmt.step());
    if (!row) return tasks;
    ARDUN_ASSIGN(TaskRecord t, read_task_row(stmt));
    tasks.push_back(std::move(t));
  }
}

Result<std::int64_t> count_reconciliation_operations(sqlite::Connection& conn) {
  return sqlite::query_single_int64(conn, kReconciliationCount);
}

Result<SyncSnapshot> build_cached_snapshot(sqlite::Connection& conn, bool offline) {
  SyncSnapshot s;
  ARDUN_ASSIGN(s.mutation_sequence, read_mutation_sequence(conn));
  ARDUN_ASSIGN(s.task_lists, load_cached_task_lists(conn));
  ARDUN_ASSIGN(s.tasks, load_cached_tasks(conn));
  ARDUN_ASSIGN(s.last_synced_at, read_sync_meta(conn, kLastSyncedAtKey));
  ARDUN_ASSIGN(s.pending_count, sqlite::query_single_int64(conn, kPendingCount));
  ARDUN_ASSIGN(s.google_data_sub, read_optional_owner(conn));
  ARDUN_ASSIGN(s.reconciliation_count, count_reconciliation_operations(conn));
  s.offline = offline;
  return s;
}

Result<SyncSnapshot> cached_snapshot_job(App& app) {
  GoogleTasksState& state = get_google_tasks_state(app);
  // Before the account lock: the check may refresh the token, which takes the Google
  // access lock, and an account switch holds that one while it waits for ours.
  if (!current_verified_sub(app)) ARDUN_TRY(require_connected_account(app, state));
  ARDUN_ASSIGN(auto account_guard, read_account_lock(state));
  ARDUN_ASSIGN(auto conn, open_account_cache(app));
  ARDUN_ASSIGN(auto snapshot, build_cached_snapshot(conn, false));
  snapshot.account_generation = state.account_generation.load();
  ARDUN_ASSIGN(auto folder, resolve_app_data_folder(app));
  ARDUN_ASSIGN(auto counts, read_legacy_quarantine_counts(app, folder));
  snapshot.quarantined_operation_count = static_cast<std::int64_t>(counts.quarantined_operations);
  return snapshot;
}

}  // namespace ardun
