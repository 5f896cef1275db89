#include "sync_engine/cached_snapshot.hpp"

#include <atomic>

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
// tasks_snapshot_order has this order and every column. Tasks that tie on list, position
// and time come in insertion order (rowid), as the sorted table scan gave them; only
// those small runs of ties are sorted.
constexpr const char* kTasks =
    "SELECT id, task_list_id, title, notes, due, status, parent, position, completed, completed_at "
    "FROM tasks ORDER BY task_list_id, position, updated_at, rowid";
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

// The members of task_record_json in its order, built without key searches, regrowth or
// copies: a snapshot tree holds ten members for every cached task.
OrderedJson moved_task_json(TaskRecord&& t) {
  OrderedJson::object_t members;
  members.reserve(10);
  members.emplace_back("id", std::move(t.id));
  members.emplace_back("task_list_id", std::move(t.task_list_id));
  members.emplace_back("title", std::move(t.title));
  members.emplace_back("notes", json_or_null<OrderedJson>(std::move(t.notes)));
  members.emplace_back("due", json_or_null<OrderedJson>(std::move(t.due)));
  members.emplace_back("status", std::move(t.status));
  members.emplace_back("parent", json_or_null<OrderedJson>(std::move(t.parent)));
  members.emplace_back("position", json_or_null<OrderedJson>(std::move(t.position)));
  members.emplace_back("completed", t.completed);
  members.emplace_back("completed_at", json_or_null<OrderedJson>(std::move(t.completed_at)));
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

namespace {

// Everything but the tasks.
Result<SyncSnapshot> build_snapshot_head(sqlite::Connection& conn, bool offline) {
  SyncSnapshot s;
  ARDUN_ASSIGN(s.mutation_sequence, read_mutation_sequence(conn));
  ARDUN_ASSIGN(s.task_lists, load_cached_task_lists(conn));
  ARDUN_ASSIGN(s.last_synced_at, read_sync_meta(conn, kLastSyncedAtKey));
  ARDUN_ASSIGN(s.pending_count, sqlite::query_single_int64(conn, kPendingCount));
  ARDUN_ASSIGN(s.google_data_sub, read_optional_owner(conn));
  ARDUN_ASSIGN(s.reconciliation_count, count_reconciliation_operations(conn));
  s.offline = offline;
  return s;
}

// One row of kTasks as task_record_json writes it, with read_task_row's checks.
Status write_task_row(JsonTextWriter& w, const sqlite::Statement& stmt) {
  ARDUN_ASSIGN(auto id, stmt.column_text_view(0));
  w.raw(R"({"id":)");
  w.string(id);
  ARDUN_ASSIGN(auto list, stmt.column_text_view(1));
  w.raw(R"(,"task_list_id":)");
  w.string(list);
  ARDUN_ASSIGN(auto title, stmt.column_text_view(2));
  w.raw(R"(,"title":)");
  w.string(title);
  ARDUN_ASSIGN(auto notes, stmt.column_optional_text_view(3));
  w.raw(R"(,"notes":)");
  w.optional_string(notes);
  ARDUN_ASSIGN(auto due, stmt.column_optional_text_view(4));
  w.raw(R"(,"due":)");
  w.optional_string(due);
  ARDUN_ASSIGN(auto status, stmt.column_text_view(5));
  w.raw(R"(,"status":)");
  w.string(status);
  ARDUN_ASSIGN(auto parent, stmt.column_optional_text_view(6));
  w.raw(R"(,"parent":)");
  w.optional_string(parent);
  ARDUN_ASSIGN(auto position, stmt.column_optional_text_view(7));
  w.raw(R"(,"position":)");
  w.optional_string(position);
  ARDUN_ASSIGN(auto completed, stmt.column_int64(8));
  w.raw(R"(,"completed":)");
  w.boolean(completed == 1);
  ARDUN_ASSIGN(auto completed_at, stmt.column_optional_text_view(9));
  w.raw(R"(,"completed_at":)");
  w.optional_string(completed_at);
  w.raw('}');
  return {};
}

// serialize_sync_snapshot's members in its order, the tasks streamed from the store.
// The size of the last reply: the next is about as large, so its buffer is made once.
std::atomic<std::size_t> g_last_snapshot_bytes{0};

Result<JsonTextBytes> write_snapshot_text(sqlite::Connection& conn, const SyncSnapshot& s) {
  JsonTextBytes out;
  const std::size_t last = g_last_snapshot_bytes.load(std::memory_order_relaxed);
  out.reserve(last + last / 16 + 4096);
  JsonTextWriter w(out);
  w.raw(R"({"mutation_sequence":)");
  w.integer(s.mutation_sequence);
  w.raw(R"(,"google_data_sub":)");
  w.optional_string(s.google_data_sub);
  w.raw(R"(,"account_generation":)");
  w.unsigned_integer(s.account_generation);
  w.raw(R"(,"quarantined_operation_count":)");
  w.integer(s.quarantined_operation_count);
  w.raw(R"(,"reconciliation_count":)");
  w.integer(s.reconciliation_count);
  w.raw(R"(,"task_lists":[)");
  for (std::size_t i = 0; i < s.task_lists.size(); ++i) {
    if (i) w.raw(',');
    w.raw(R"({"id":)");
    w.string(s.task_lists[i].id);
    w.raw(R"(,"title":)");
    w.string(s.task_lists[i].title);
    w.raw('}');
  }
  w.raw(R"(],"tasks":[)");
  {
    ARDUN_ASSIGN(auto stmt, sqlite::Statement::prepare(conn, kTasks));
    for (bool first = true;; first = false) {
      ARDUN_ASSIGN(bool row, stmt.step());
      if (!row) break;
      if (!first) w.raw(',');
      ARDUN_TRY(write_task_row(w, stmt));
    }
  }
  w.raw(R"(],"last_synced_at":)");
  w.optional_string(s.last_synced_at);
  w.raw(R"(,"pending_count":)");
  w.integer(s.pending_count);
  w.raw(R"(,"offline":)");
  w.boolean(s.offline);
  w.raw('}');
  g_last_snapshot_bytes.store(out.size(), std::memory_order_relaxed);
  return out;
}

// The job's steps up to the tasks; `finish` reads them on the same connection.
template <class Finish>
auto snapshot_job(App& app, Finish finish) -> decltype(finish(std::declval<sqlite::Connection&>(),
                                                              std::declval<SyncSnapshot&&>())) {
  GoogleTasksState& state = get_google_tasks_state(app);
  // Before the account lock: the check may refresh the token, which takes the Google
  // access lock, and an account switch holds that one while it waits for ours.
  if (!current_verified_sub(app)) ARDUN_TRY(require_connected_account(app, state));
  ARDUN_ASSIGN(auto account_guard, read_account_lock(state));
  ARDUN_ASSIGN(auto conn, open_account_cache(app));
  ARDUN_ASSIGN(auto snapshot, build_snapshot_head(conn, false));
  snapshot.account_generation = state.account_generation.load();
  ARDUN_ASSIGN(auto folder, resolve_app_data_folder(app));
  ARDUN_ASSIGN(auto counts, read_legacy_quarantine_counts(app, folder));
  snapshot.quarantined_operation_count = static_cast<std::int64_t>(counts.quarantined_operations);
  return finish(conn, std::move(snapshot));
}

}  // namespace

Result<SyncSnapshot> build_cached_snapshot(sqlite::Connection& conn, bool offline) {
  ARDUN_ASSIGN(auto s, build_snapshot_head(conn, offline));
  ARDUN_ASSIGN(s.tasks, load_cached_tasks(conn));
  return s;
}

Result<SyncSnapshot> cached_snapshot_job(App& app) {
  return snapshot_job(app, [](sqlite::Connection& conn, SyncSnapshot&& s) -> Result<SyncSnapshot> {
    ARDUN_ASSIGN(s.tasks, load_cached_tasks(conn));
    return std::move(s);
  });
}

Result<JsonTextBytes> cached_snapshot_text_job(App& app) {
  return snapshot_job(app, [](sqlite::Connection& conn, SyncSnapshot&& s) { return write_snapshot_text(conn, s); });
}

}  // namespace ardun
