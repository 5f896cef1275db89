#include "sync_engine/cached_snapshot.hpp"

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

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
// Tasks that tie on list, position and time keep insertion order (rowid), as the sorted
// table scan gave them: the index gives those small runs by id, and TieRun puts them
// back in rowid order.
constexpr const char* kTasks = kSnapshotTaskRows;
constexpr int kUpdatedAtColumn = 10;
constexpr int kRowidColumn = 11;

// The rows of kTasks since the last change of list, position or time.
class TieRun {
 public:
  // Whether a row with this list, position and time (as stored) ties with the one
  // before; it becomes the one before.
  bool ties(std::string_view list, const std::optional<std::string_view>& position,
            const sqlite::Statement::RawValue& updated) {
    const bool same = started_ && list == list_ && position.has_value() == has_position_ &&
                      (!position || *position == position_) && updated.storage_class == updated_class_ &&
                      updated.bytes == updated_;
    if (!same) {
      list_.assign(list);
      has_position_ = position.has_value();
      position_.assign(position.value_or(std::string_view()));
      updated_class_ = updated.storage_class;
      updated_.assign(updated.bytes);
    }
    started_ = true;
    return same;
  }

  std::vector<std::pair<std::int64_t, std::size_t>> rows;  // rowid, where the row starts

  // The run's rows in rowid order; `reorder` gets that order as indexes into `rows`.
  template <class Reorder>
  void finish(Reorder&& reorder) {
    const auto by_rowid = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (rows.size() > 1 && !std::is_sorted(rows.begin(), rows.end(), by_rowid)) {
      std::vector<std::size_t> order(rows.size());
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return rows[a].first < rows[b].first; });
      reorder(order);
    }
    rows.clear();
  }

 private:
  bool started_ = false;
  std::string list_;
  bool has_position_ = false;
  std::string position_;
  int updated_class_ = 0;
  std::string updated_;
};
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
  TieRun run;
  const auto reorder = [&](const std::vector<std::size_t>& order) {
    const std::size_t at = run.rows.front().second;
    std::vector<TaskRecord> moved;
    moved.reserve(order.size());
    for (std::size_t i : order) moved.push_back(std::move(tasks[at + i]));
    std::move(moved.begin(), moved.end(), tasks.begin() + static_cast<std::ptrdiff_t>(at));
  };
  while (true) {
    ARDUN_ASSIGN(bool row, stmt.step());
    if (!row) break;
    ARDUN_ASSIGN(TaskRecord t, read_task_row(stmt));
    ARDUN_ASSIGN(auto rowid, stmt.column_int64(kRowidColumn));
    if (!run.ties(t.task_list_id, t.position, stmt.column_raw(kUpdatedAtColumn))) run.finish(reorder);
    run.rows.emplace_back(rowid, tasks.size());
    tasks.push_back(std::move(t));
  }
  run.finish(reorder);
  return tasks;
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

// One row of kTasks in place, with read_task_row's checks in its order.
struct TaskRowView {
  std::string_view id, list, title, status;
  std::optional<std::string_view> notes, due, parent, position, completed_at;
  bool completed = false;
  std::int64_t rowid = 0;
};

Result<TaskRowView> read_task_row_view(const sqlite::Statement& stmt) {
  TaskRowView r;
  ARDUN_ASSIGN(r.id, stmt.column_text_view(0));
  ARDUN_ASSIGN(r.list, stmt.column_text_view(1));
  ARDUN_ASSIGN(r.title, stmt.column_text_view(2));
  ARDUN_ASSIGN(r.notes, stmt.column_optional_text_view(3));
  ARDUN_ASSIGN(r.due, stmt.column_optional_text_view(4));
  ARDUN_ASSIGN(r.status, stmt.column_text_view(5));
  ARDUN_ASSIGN(r.parent, stmt.column_optional_text_view(6));
  ARDUN_ASSIGN(r.position, stmt.column_optional_text_view(7));
  ARDUN_ASSIGN(auto completed, stmt.column_int64(8));
  r.completed = completed == 1;
  ARDUN_ASSIGN(r.completed_at, stmt.column_optional_text_view(9));
  ARDUN_ASSIGN(r.rowid, stmt.column_int64(kRowidColumn));
  return r;
}

// The row as task_record_json writes it.
void write_task_row(JsonTextWriter& w, const TaskRowView& r) {
  w.member(R"({"id":)", r.id);
  w.member(R"(,"task_list_id":)", r.list);
  w.member(R"(,"title":)", r.title);
  w.member(R"(,"notes":)", r.notes);
  w.member(R"(,"due":)", r.due);
  w.member(R"(,"status":)", r.status);
  w.member(R"(,"parent":)", r.parent);
  w.member(R"(,"position":)", r.position);
  w.raw(r.completed ? std::string_view(R"(,"completed":true,"completed_at":)")
                    : std::string_view(R"(,"completed":false,"completed_at":)"));
  w.optional_string(r.completed_at);
  w.raw('}');
}

// The size of the last reply: the next is about as large, so its buffer is made once.
std::atomic<std::size_t> g_last_snapshot_bytes{0};

// serialize_sync_snapshot's text up to the tasks' opening bracket.
void write_snapshot_head(JsonTextWriter& w, const SyncSnapshot& s) {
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
}

// From the tasks' closing bracket to the end.
void write_snapshot_tail(JsonTextWriter& w, const SyncSnapshot& s) {
  w.raw(R"(],"last_synced_at":)");
  w.optional_string(s.last_synced_at);
  w.raw(R"(,"pending_count":)");
  w.integer(s.pending_count);
  w.raw(R"(,"offline":)");
  w.boolean(s.offline);
  w.raw('}');
}

// serialize_sync_snapshot's text, the tasks streamed from the store.
Result<JsonTextBytes> write_snapshot_text(sqlite::Connection& conn, const SyncSnapshot& s) {
  JsonTextBytes out;
  const std::size_t last = g_last_snapshot_bytes.load(std::memory_order_relaxed);
  out.reserve(last + last / 16 + 4096);
  JsonTextWriter w(out);
  write_snapshot_head(w, s);
  {
    ARDUN_ASSIGN(auto stmt, sqlite::Statement::prepare(conn, kTasks));
    TieRun run;
    // Each row's text runs from its start to the comma before the next one.
    std::vector<std::uint8_t> texts;
    const auto reorder = [&](const std::vector<std::size_t>& order) {
      const std::size_t from = run.rows.front().second;
      texts.clear();
      for (std::size_t k = 0; k < order.size(); ++k) {
        const std::size_t i = order[k];
        const std::size_t begin = run.rows[i].second;
        const std::size_t end = i + 1 < run.rows.size() ? run.rows[i + 1].second - 1 : out.size();
        if (k) texts.push_back(',');
        texts.insert(texts.end(), out.begin() + static_cast<std::ptrdiff_t>(begin),
                     out.begin() + static_cast<std::ptrdiff_t>(end));
      }
      std::copy(texts.begin(), texts.end(), out.begin() + static_cast<std::ptrdiff_t>(from));
    };
    for (bool first = true;; first = false) {
      ARDUN_ASSIGN(bool row, stmt.step());
      if (!row) break;
      ARDUN_ASSIGN(auto r, read_task_row_view(stmt));
      if (!run.ties(r.list, r.position, stmt.column_raw(kUpdatedAtColumn))) run.finish(reorder);
      if (!first) w.raw(',');
      run.rows.emplace_back(r.rowid, out.size());
      write_task_row(w, r);
    }
    run.finish(reorder);
  }
  write_snapshot_tail(w, s);
  g_last_snapshot_bytes.store(out.size(), std::memory_order_relaxed);
  return out;
}

}  // namespace

void write_sync_snapshot_text(JsonTextWriter& w, const SyncSnapshot& s) {
  write_snapshot_head(w, s);
  for (std::size_t i = 0; i < s.tasks.size(); ++i) {
    if (i) w.raw(',');
    write_task_record(w, s.tasks[i]);
  }
  write_snapshot_tail(w, s);
}

namespace {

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
