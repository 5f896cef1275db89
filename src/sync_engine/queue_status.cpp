/*
 * Reports the state of the queue, either as bare counts or as a bounded listing with display
 * titles and the same counts. await_queue_status_task hands the work to a blocking thread and
 * waits for it; there queue_status_job takes the account lock, opens the account's cache and picks
 * the summary or the listing. Both fold confirming into syncing, so callers see one state for a
 * row in progress. The JSON functions and holds_back_installation work on the finished result and
 * touch no database.
 */
#include "sync_engine/queue_status.hpp"

#include <future>
#include <memory>

#include "common/json_reader.hpp"
#include "common/text.hpp"
#include "google_tasks/account_state.hpp"
#include "core/app.hpp"
#include "core/task_failure.hpp"
#include "sync_engine/account_cache.hpp"

namespace ardun {

namespace {

// The order is a contract with read_queue_row, which reads by position. The macro is used for the
// inner and outer selects alike, so the group number is dropped from the result.
#define ARDUN_QUEUE_COLUMNS                                                                                \
  "id, operation, local_id, task_list_id, task_id, task_title, payload_json, created_at, attempt_count, " \
  "last_error, sync_status, synced_at, operation_id, google_data_sub"

// Each group is read from the status index with its own limit, so a queue of many
// completed rows is never sorted or scanned whole; the outer sort sees a few limits'
// worth. The last group is every state but the five named ones: the ranges between
// them, each pinned to the index (left alone, the planner walks the table in id order).
#define ARDUN_QUEUE_ARM(group, where, order) \
  " SELECT " group ", * FROM (SELECT " ARDUN_QUEUE_COLUMNS " FROM pending_queue " where " ORDER BY " order " LIMIT ?1)"
// In byte order the named states are completed, confirming, failed, syncing and waiting.
// Reconciliation falls between failed and syncing and so is listed in this group. A further named
// state would have to split the range it lies in.
#define ARDUN_QUEUE_OTHERS(range) ARDUN_QUEUE_ARM("4", "INDEXED BY pending_queue_status WHERE " range, "id")

// Rows in progress come first, then waiting, failed, completed and all others. The ids ascend
// except among completed rows, where the sort key is negated: ids 3 and 8 become -3 and -8, so 8
// comes first. The limit applies to each arm and again to the whole: were it 5, then 2 syncing, 1
// waiting and 4 completed rows would leave room for the 2 newest completed ones.
constexpr const char* kListing =
    "SELECT " ARDUN_QUEUE_COLUMNS " FROM ("
    ARDUN_QUEUE_ARM("0 AS grp", "WHERE sync_status IN ('syncing', 'confirming')", "id") " UNION ALL"
    ARDUN_QUEUE_ARM("1", "WHERE sync_status = 'waiting'", "id") " UNION ALL"
    ARDUN_QUEUE_ARM("2", "WHERE sync_status = 'failed'", "id") " UNION ALL"
    ARDUN_QUEUE_ARM("3", "WHERE sync_status = 'completed'", "id DESC") " UNION ALL"
    ARDUN_QUEUE_OTHERS("sync_status < 'completed'") " UNION ALL"
    ARDUN_QUEUE_OTHERS("sync_status > 'completed' AND sync_status < 'confirming'") " UNION ALL"
    ARDUN_QUEUE_OTHERS("sync_status > 'confirming' AND sync_status < 'failed'") " UNION ALL"
    ARDUN_QUEUE_OTHERS("sync_status > 'failed' AND sync_status < 'syncing'") " UNION ALL"
    ARDUN_QUEUE_OTHERS("sync_status > 'syncing' AND sync_status < 'waiting'") " UNION ALL"
    ARDUN_QUEUE_OTHERS("sync_status > 'waiting'")
    ") ORDER BY grp, CASE WHEN grp = 3 THEN -id ELSE id END LIMIT ?1";

#undef ARDUN_QUEUE_OTHERS
#undef ARDUN_QUEUE_ARM
#undef ARDUN_QUEUE_COLUMNS

constexpr const char* kGroupedCounts = "SELECT sync_status, COUNT(*) FROM pending_queue GROUP BY sync_status";

// An absent text becomes null, while a present but empty one stays an empty string.
OrderedJson optional_text_json(const std::optional<std::string>& v) {
  return v ? OrderedJson(*v) : OrderedJson(nullptr);
}

// A title made up of white space alone, Unicode spaces included, counts as no title.
bool has_visible_character(const std::optional<std::string>& text) {
  return text && !trim_unicode_white_space(*text).empty();
}

// Gives none for a payload that does not parse, is not an object or has no text title. The payload
// of a delete is the text null, so its title has to come from elsewhere.
std::optional<std::string> payload_title(const std::string& payload_json) {
  auto parsed = json::read_text(payload_json, json::AnyKind{});
  if (!parsed.ok() || !parsed->is_object()) return std::nullopt;
  auto it = parsed->find("title");
  if (it == parsed->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// An uncached task is not an error but an empty optional, which lets display_title fall back
// further.
Result<std::optional<std::string>> cached_task_title(sqlite::Connection& conn, const std::string& id) {
  ARDUN_ASSIGN(auto stmt, sqlite::Statement::prepare(conn, "SELECT title FROM tasks WHERE id = ?1"));
  ARDUN_TRY(stmt.bind_text(1, id));
  ARDUN_ASSIGN(bool row, stmt.step());
  if (!row) return std::optional<std::string>();
  ARDUN_ASSIGN(auto title, stmt.column_text(0));
  return std::optional<std::string>(std::move(title));
}

// The row as stored, before list_pending_queue picks its title, folds its state and gives it a
// position.
struct QueueRow {
  std::int64_t id = 0;
  std::string operation;
  std::optional<std::string> local_id;
  std::string task_list_id;
  std::optional<std::string> task_id;
  std::optional<std::string> task_title;
  std::string payload_json;
  std::string created_at;
  std::int64_t attempt_count = 0;
  std::optional<std::string> last_error;
  std::string sync_status;
  std::optional<std::string> synced_at;
  std::string operation_id;
  std::string google_data_sub;
};

// The operation id is read before the owner, the reverse of their order in PendingOperation. Both
// are texts, so a mix-up with ARDUN_QUEUE_COLUMNS would raise no error.
Result<QueueRow> read_queue_row(const sqlite::Statement& stmt) {
  QueueRow r;
  ARDUN_ASSIGN(r.id, stmt.column_int64(0));
  ARDUN_ASSIGN(r.operation, stmt.column_text(1));
  ARDUN_ASSIGN(r.local_id, stmt.column_optional_text(2));
  ARDUN_ASSIGN(r.task_list_id, stmt.column_text(3));
  ARDUN_ASSIGN(r.task_id, stmt.column_optional_text(4));
  ARDUN_ASSIGN(r.task_title, stmt.column_optional_text(5));
  ARDUN_ASSIGN(r.payload_json, stmt.column_text(6));
  ARDUN_ASSIGN(r.created_at, stmt.column_text(7));
  ARDUN_ASSIGN(r.attempt_count, stmt.column_int64(8));
  ARDUN_ASSIGN(r.last_error, stmt.column_optional_text(9));
  ARDUN_ASSIGN(r.sync_status, stmt.column_text(10));
  ARDUN_ASSIGN(r.synced_at, stmt.column_optional_text(11));
  ARDUN_ASSIGN(r.operation_id, stmt.column_text(12));
  ARDUN_ASSIGN(r.google_data_sub, stmt.column_text(13));
  return r;
}

// The row's own title when it has a visible one, else its payload's, else its cached
// task's, else the operation's name. Later sources are read only when needed.
Result<std::string> display_title(sqlite::Connection& conn, const QueueRow& row) {
  if (has_visible_character(row.task_title)) return *row.task_title;
  if (auto title = payload_title(row.payload_json)) return std::move(*title);
  std::optional<std::string> lookup_id;
  // Google's id goes first because the placeholder leaves the cache once the create is answered.
  // An empty task id is treated like an absent one.
  if (row.task_id && !row.task_id->empty())
    lookup_id = row.task_id;
  else if (row.local_id)
    lookup_id = row.local_id;
  if (lookup_id) {
    ARDUN_ASSIGN(auto cached, cached_task_title(conn, *lookup_id));
    if (cached) return std::move(*cached);
  }
  return row.operation;
}

}  // namespace

OrderedJson queue_item_json(const QueueItem& item) {
  OrderedJson out = OrderedJson::object();
  out["id"] = item.id;
  out["operation_id"] = item.operation_id;
  out["google_data_sub"] = item.google_data_sub;
  out["operation"] = item.operation;
  out["task_title"] = item.task_title;
  out["task_list_id"] = item.task_list_id;
  out["task_id"] = optional_text_json(item.task_id);
  out["sync_status"] = item.sync_status;
  out["created_at"] = item.created_at;
  out["synced_at"] = optional_text_json(item.synced_at);
  out["attempt_count"] = item.attempt_count;
  out["last_error"] = optional_text_json(item.last_error);
  // A position is set by list_pending_queue for waiting rows; for the others it is null.
  out["queue_position"] = item.queue_position ? OrderedJson(*item.queue_position) : OrderedJson(nullptr);
  return out;
}

// A summary has no items and gives an empty array here, so the shape is the same for both kinds of
// status.
OrderedJson queue_status_json(const QueueStatus& status) {
  OrderedJson items = OrderedJson::array();
  for (const QueueItem& item : status.items) items.push_back(queue_item_json(item));
  OrderedJson out = OrderedJson::object();
  out["items"] = std::move(items);
  out["waiting_count"] = status.waiting_count;
  out["syncing_count"] = status.syncing_count;
  out["completed_count"] = status.completed_count;
  out["failed_count"] = status.failed_count;
  out["reconciliation_count"] = status.reconciliation_count;
  out["google_data_sub"] = status.google_data_sub;
  out["account_generation"] = status.account_generation;
  return out;
}

// One grouped query serves all counts. A state without rows yields no group and leaves its count
// at the initial value, and a state not named below is counted nowhere.
Result<QueueStatus> count_queue_by_status(sqlite::Connection& conn) {
  QueueStatus status;
  ARDUN_ASSIGN(status.google_data_sub, read_account_context_sub(conn));
  ARDUN_ASSIGN(auto stmt, sqlite::Statement::prepare(conn, kGroupedCounts));
  while (true) {
    ARDUN_ASSIGN(bool row, stmt.step());
    if (!row) break;
    auto state = stmt.column_text(0);
    if (!state.ok()) continue;  // not a state text: counts nowhere
    ARDUN_ASSIGN(auto count, stmt.column_int64(1));
    // Syncing and confirming arrive as two groups and have to be added: 2 and 3 give 5. Each other
    // state is a single group, so plain assignment is enough.
    if (*state == "waiting")
      status.waiting_count = count;
    else if (*state == "syncing" || *state == "confirming")
      status.syncing_count += count;
    else if (*state == "completed")
      status.completed_count = count;
    else if (*state == "failed")
      status.failed_count = count;
    else if (*state == "reconciliation")
      status.reconciliation_count = count;
  }
  return status;
}

Result<std::int64_t> count_queue_rows_in_status(sqlite::Connection& conn, std::string_view status) {
  // Asking for syncing includes confirming, which keeps this count in line with
  // count_queue_by_status and with the states shown in the listing.
  if (status == "syncing")
    return sqlite::query_single_int64(
        conn, "SELECT COUNT(*) FROM pending_queue WHERE sync_status IN ('syncing', 'confirming')");
  ARDUN_ASSIGN(auto stmt, sqlite::Statement::prepare(conn, "SELECT COUNT(*) FROM pending_queue WHERE sync_status = ?1"));
  ARDUN_TRY(stmt.bind_text(1, status));
  ARDUN_ASSIGN(bool row, stmt.step());
  if (!row) return err(std::string(sqlite::kNoRowsText));
  return stmt.column_int64(0);
}

Result<QueueStatus> list_pending_queue(sqlite::Connection& conn) {
  QueueStatus status;
  std::vector<QueueRow> rows;
  {
    // The rows are read to the end and the statement closed before titles are looked up, since
    // display_title may run a query of its own for each row.
    ARDUN_ASSIGN(auto stmt, sqlite::Statement::prepare(conn, kListing));
    ARDUN_TRY(stmt.bind_int64(1, static_cast<std::int64_t>(kQueueListingLimit)));
    while (true) {
      ARDUN_ASSIGN(bool row, stmt.step());
      if (!row) break;
      ARDUN_ASSIGN(auto r, read_queue_row(stmt));
      rows.push_back(std::move(r));
    }
  }
  std::int64_t waiting_seen = 0;
  status.items.reserve(rows.size());
  for (QueueRow& row : rows) {
    QueueItem item;
    // This must come first: the lines below move texts out of the row that display_title still
    // reads, such as the operation and the ids.
    ARDUN_ASSIGN(item.task_title, display_title(conn, row));
    item.id = row.id;
    item.operation_id = std::move(row.operation_id);
    item.google_data_sub = std::move(row.google_data_sub);
    item.operation = std::move(row.operation);
    item.task_list_id = std::move(row.task_list_id);
    // A create without an answer has no task id yet and is shown under its local id.
    item.task_id = row.task_id ? std::move(row.task_id) : std::move(row.local_id);
    item.sync_status = row.sync_status == "confirming" ? std::string("syncing") : std::move(row.sync_status);
    item.created_at = std::move(row.created_at);
    item.synced_at = std::move(row.synced_at);
    item.attempt_count = row.attempt_count;
    item.last_error = std::move(row.last_error);
    // The listing brings waiting rows in ascending id, so a counter gives their place: waiting ids
    // 7 and 9 get positions 1 and 2. Rows in progress are not counted.
    if (item.sync_status == "waiting") item.queue_position = ++waiting_seen;
    status.items.push_back(std::move(item));
  }
  // The counts cover the whole table and can exceed the number of listed items, which the limit
  // cuts off.
  ARDUN_ASSIGN(status.waiting_count, count_queue_rows_in_status(conn, "waiting"));
  ARDUN_ASSIGN(status.syncing_count, count_queue_rows_in_status(conn, "syncing"));
  ARDUN_ASSIGN(status.completed_count, count_queue_rows_in_status(conn, "completed"));
  ARDUN_ASSIGN(status.failed_count, count_queue_rows_in_status(conn, "failed"));
  ARDUN_ASSIGN(status.reconciliation_count, count_queue_rows_in_status(conn, "reconciliation"));
  ARDUN_ASSIGN(status.google_data_sub, read_account_context_sub(conn));
  return status;
}

Result<QueueStatus> queue_status_job(App& app, bool summary_only) {
  GoogleTasksState& state = get_google_tasks_state(app);
  // The guard lives until the function returns, so the rows and the account generation are read
  // under the same hold of the lock.
  ARDUN_ASSIGN(auto account_guard, read_account_lock(state));
  ARDUN_ASSIGN(auto conn, open_account_cache(app));
  Result<QueueStatus> status = summary_only ? count_queue_by_status(conn) : list_pending_queue(conn);
  if (!status.ok()) return status;
  // Neither query function fills in the generation, so it is added here for both.
  status->account_generation = state.account_generation.load();
  return status;
}

Result<QueueStatus> await_queue_status_task(App& app, bool summary_only) {
  const std::uint64_t task_id = app.runtime().next_task_id();
  // The shared pointer keeps the closure copyable, which a captured promise would not allow.
  // Capturing the app by reference works because this function blocks until the promise is set.
  auto promise = std::make_shared<std::promise<Result<QueueStatus>>>();
  auto future = promise->get_future();
  app.runtime().spawn_blocking([&app, promise, summary_only, task_id] {
    try {
      promise->set_value(queue_status_job(app, summary_only));
    } catch (...) {
      // An exception from the job becomes an ordinary error carrying the task id, so the waiting
      // caller gets a result and nothing is thrown into the runtime.
      promise->set_value(Result<QueueStatus>(err(failed_task_text(task_id))));
    }
  });
  return future.get();
}

// Syncing includes confirming here, so an unconfirmed update holds back too. Completed and
// reconciliation rows do not: with 0 waiting, 0 syncing, 0 failed and 2 in reconciliation the
// answer is false.
bool holds_back_installation(const QueueStatus& status) {
  return status.waiting_count > 0 || status.syncing_count > 0 || status.failed_count > 0;
}

}  // namespace ardun
