/*
 * Takes queued rows through syncing to an outcome and brings the cached tasks in step with
 * Google's answers. A push first settles creates left in reconciliation, then reads its batch into
 * memory, then sends. For each row, push_with_retries marks it and calls push_operation, which
 * checks the account and hands the row to its operation's push function. One LocalIdMap runs
 * through the push: creates fill it and later rows use it to name tasks by Google's ids. An update
 * sets its row state inside its own transaction, while the other operations are marked completed
 * by push_pending_batch.
 */
#include "sync_engine/queue_push.hpp"

#include <chrono>
#include <map>
#include <set>
#include <utility>

#include "analytics/buckets.hpp"
#include "analytics/event_pipeline.hpp"
#include "common/json.hpp"
#include "common/random.hpp"
#include "google_tasks/task_records.hpp"
#include "core/app.hpp"
#include "sync_engine/task_changes.hpp"
#include "sync_engine/account_cache.hpp"
#include "sync_engine/cache_rows.hpp"
#include "core/diagnostic_log.hpp"
#include "sync_engine/local_changes.hpp"
#include "sync_engine/pending_queue.hpp"
#include "sync_engine/task_remote.hpp"
#include "core/sync_errors.hpp"

namespace ardun {

namespace {

// Rows behind a row set aside for review are never sent.
constexpr const char* kBatchQuery =
    "SELECT id, operation, local_id, task_list_id, task_id, payload_json, google_data_sub, operation_id "
    "FROM pending_queue AS q WHERE sync_status IN ('waiting', 'failed') AND id <= ?1 "
    "AND NOT EXISTS (SELECT 1 FROM pending_queue AS r WHERE r.sync_status = 'reconciliation' AND r.id < q.id) "
    "ORDER BY id";

// The attempt is counted before Google is called, so an interrupted send counts too. The count
// runs over the row's whole life, not over one push.
constexpr const char* kMarkSyncing =
    "UPDATE pending_queue SET sync_status = 'syncing', attempt_count = attempt_count + 1, last_error = NULL "
    "WHERE id = ?1";
constexpr const char* kMarkState = "UPDATE pending_queue SET sync_status = ?2, last_error = ?3 WHERE id = ?1";
// A confirming row is out of reach of kBatchQuery, so it is not sent again, yet it still counts as
// open for kLaterOpen.
constexpr const char* kMarkConfirming =
    "UPDATE pending_queue SET sync_status = 'confirming', last_error = NULL WHERE id = ?1";
constexpr const char* kMarkCompleted =
    "UPDATE pending_queue SET sync_status = 'completed', synced_at = ?2, last_error = NULL WHERE id = ?1";
constexpr const char* kSetTaskId = "UPDATE pending_queue SET task_id = ?2 WHERE id = ?1";
// Both columns are compared because a create names its task by local id while other rows use
// `task_id`. Failed and reconciliation rows count as open here too.
constexpr const char* kLaterOpen =
    "SELECT EXISTS (SELECT 1 FROM pending_queue WHERE id > ?1 AND sync_status <> 'completed' "
    "AND (task_id = ?2 OR local_id = ?2))";
// A create row gets Google's id in `task_id` only once Google answered its insert.
constexpr const char* kSentCreate =
    "SELECT task_id FROM pending_queue WHERE operation = 'create_task' AND local_id = ?1 "
    "AND task_id IS NOT NULL ORDER BY id DESC LIMIT 1";
constexpr const char* kChildrenOf = "SELECT id FROM tasks WHERE parent = ?1 ORDER BY id";
// Marking and reading are one statement, so a second call for the same row gets nothing back. A
// row that is not completed, such as an update in confirming, yields no row either.
constexpr const char* kTakeAnalytics =
    "UPDATE pending_queue SET analytics_sent = 1 WHERE id = ?1 AND sync_status = 'completed' "
    "AND analytics_sent = 0 RETURNING analytics_context, attempt_count";

Status run_with_id(sqlite::Connection& conn, const char* sql, std::int64_t id) {
  ARDUN_ASSIGN(auto stmt, sqlite::Statement::prepare(conn, sql));
  ARDUN_TRY(stmt.bind_int64(1, id));
  return stmt.run();
}

Status set_row_state(sqlite::Connection& conn, std::int64_t id, std::string_view state, std::string_view error) {
  ARDUN_ASSIGN(auto stmt, sqlite::Statement::prepare(conn, kMarkState));
  ARDUN_TRY(stmt.bind_int64(1, id));
  ARDUN_TRY(stmt.bind_text(2, state));
  ARDUN_TRY(stmt.bind_text(3, error));
  return stmt.run();
}

Status set_row_task_id(sqlite::Connection& conn, std::int64_t id, std::string_view task_id) {
  ARDUN_ASSIGN(auto stmt, sqlite::Statement::prepare(conn, kSetTaskId));
  ARDUN_TRY(stmt.bind_int64(1, id));
  ARDUN_TRY(stmt.bind_text(2, task_id));
  return stmt.run();
}

// An absent id stays absent, and a local id that has no Google id yet is left as it was.
Status resolve_optional(sqlite::Connection& conn, const LocalIdMap& map, std::optional<std::string>& id) {
  if (!id) return {};
  ARDUN_ASSIGN(std::string resolved, resolve_task_id(conn, map, *id));
  id = std::move(resolved);
  return {};
}

// The row's owner must equal both the account the store belongs to and the account the remote is
// connected to. push_operation repeats this on each attempt, as the account may change during a
// retry delay.
Status check_owner(sqlite::Connection& conn, TaskRemote& remote, const std::string& owner) {
  ARDUN_ASSIGN(std::string store_sub, read_account_context_sub(conn));
  if (store_sub != owner) return err(std::string(kAccountContextChanged));
  ARDUN_ASSIGN(std::string connected, remote.connected_account());
  if (connected != owner) return err(std::string(kAccountContextChanged));
  return {};
}

// The placeholder gives way to Google's task: its local subtasks move under Google's id
// (their own creates name the placeholder and resolve to the same id), and the create
// row keeps Google's id so that later pushes can resolve the local id too. The caller
// holds a transaction.
Status replace_placeholder_rows(sqlite::Connection& conn, const PushRecord& r, const TaskRecord& remote) {
  ARDUN_TRY(set_row_task_id(conn, r.id, remote.id));
  std::vector<std::string> children;
  {
    // The child ids are collected and the statement closed before any row is rewritten, because a
    // new `parent` changes the very set this query walks.
    ARDUN_ASSIGN(auto stmt, sqlite::Statement::prepare(conn, kChildrenOf));
    ARDUN_TRY(stmt.bind_text(1, *r.local_id));
    while (true) {
      ARDUN_ASSIGN(bool row, stmt.step());
      if (!row) break;
      ARDUN_ASSIGN(std::string child, stmt.column_text(0));
      children.push_back(std::move(child));
    }
  }
  for (const auto& child_id : children) {
    ARDUN_ASSIGN(auto child, read_cached_task(conn, child_id));
    if (!child) continue;
    child->parent = remote.id;
    ARDUN_TRY(upsert_task_row(conn, *child));
  }
  // This comes after the children were given their new parent, so that they no longer hang under
  // the placeholder when its tree is removed.
  ARDUN_TRY(delete_cached_task_tree(conn, *r.local_id));
  return upsert_task_row(conn, remote);
}

// For callers without a transaction of their own. The review of uncertain creates calls
// replace_placeholder_rows directly, because it commits the completed mark together with the
// replacement.
Status replace_placeholder(sqlite::Connection& conn, const PushRecord& r, const TaskRecord& remote) {
  ARDUN_ASSIGN(auto tx, sqlite::Transaction::begin(conn, sqlite::Transaction::Kind::Immediate));
  ARDUN_TRY(replace_placeholder_rows(conn, r, remote));
  return tx.commit();
}

// The task id is the one read with the row, so a create sent for the first time is logged with
// null even after Google has answered.
Json row_details(const PushRecord& r) {
  return Json{{"queue_id", r.id}, {"operation", r.operation}, {"task_id", json_or_null(r.task_id)}};
}

// Reads the row's stored analytics once, marking it sent whatever follows.
void report_cloud_result(sqlite::Connection& conn, App& app, const PushRecord& r, bool remote_called) {
  std::optional<std::string> context;
  std::int64_t attempts = 0;
  {
    auto stmt = sqlite::Statement::prepare(conn, kTakeAnalytics);
    // Reporting is best effort: any failure here returns silently and leaves the outcome of the
    // push as it is.
    if (!stmt.ok() || !stmt->bind_int64(1, r.id).ok()) return;
    auto row = stmt->step();
    if (!row.ok() || !*row) return;
    auto c = stmt->column_optional_text(0);
    auto n = stmt->column_int64(1);
    if (!c.ok() || !n.ok()) return;
    context = std::move(*c);
    attempts = *n;
    (void)stmt->step();  // finishes the statement so the mark is kept
  }
  // The row is already marked as sent at this point. A delete that Google answered with not found
  // therefore uses up its analytics without an event.
  if (!context || !remote_called) return;
  Json parsed = Json::parse(*context, nullptr, false);
  if (!parsed.is_object()) return;
  // A context that lacks one of these texts is dropped whole. They decide whether to report; of
  // the context, only the epoch is passed on.
  for (const char* key : {"entry_point", "task_kind", "surface"}) {
    auto it = parsed.find(key);
    if (it == parsed.end() || !it->is_string()) return;
  }
  auto epoch = parsed.find("epoch");
  if (epoch == parsed.end() || !epoch->is_string()) return;
  // The last branch stands for deletes. An update does not get this far, since its row is in
  // confirming after the push and kTakeAnalytics asks for completed.
  std::string operation = r.operation == kCreateTaskOperation ? "create"
                          : r.operation == kMoveTaskOperation ? "move"
                                                              : "delete";
  // A negative count would turn into a huge number in the unsigned type, so it is taken as 0.
  const std::uint64_t tries = attempts > 0 ? static_cast<std::uint64_t>(attempts) : 0;
  track_if_captured(app, epoch->get<std::string>(), "adx_task_cloud_result",
                    Json{{"operation", operation}, {"result", "success"}, {"error_code", "none"},
                         {"retry_bucket", std::string(retry_bucket_for(tries))}},
                    "background");
}

// Parent and previous may be local ids of tasks created earlier, so they are resolved before the
// insert. If the local write after the insert fails with a passing error, push_with_retries sees
// it like a lost answer and sets the row aside instead of inserting a second time.
Result<bool> push_create(sqlite::Connection& conn, TaskRemote& remote, LocalIdMap& map, const PushRecord& r) {
  ARDUN_ASSIGN(CreateTaskInput input, parse_create_task_payload(r.payload_json));
  ARDUN_TRY(resolve_optional(conn, map, input.parent));
  ARDUN_TRY(resolve_optional(conn, map, input.previous));
  ARDUN_ASSIGN(TaskRecord sent, remote.insert(input));
  if (r.local_id) {
    // Later rows of this push find Google's id here without a query.
    map[*r.local_id] = sent.id;
    ARDUN_TRY(replace_placeholder(conn, r, sent));
  } else {
    ARDUN_TRY(upsert_task_row(conn, sent));
  }
  return true;
}

Result<bool> push_update(sqlite::Connection& conn, TaskRemote& remote, LocalIdMap& map, const PushRecord& r) {
  ARDUN_ASSIGN(UpdateTaskInput input, parse_update_task_payload(r.payload_json));
  // The id as queued is kept because later rows may still name the task by it, even when the
  // request goes out under Google's id.
  const std::string queued = input.task_id;
  ARDUN_ASSIGN(input.task_id, resolve_task_id(conn, map, queued));
  ARDUN_ASSIGN(TaskRecord sent, remote.patch(input));
  // The transaction starts after Google has answered, so no write lock is held during the network
  // call. The row's task id, the cached task and the confirming state are then committed together.
  ARDUN_ASSIGN(auto tx, sqlite::Transaction::begin(conn, sqlite::Transaction::Kind::Immediate));
  ARDUN_TRY(set_row_task_id(conn, r.id, sent.id));
  // An open later row means that the cache holds a newer local change, which Google's answer would
  // overwrite. With rows 5 and 7 on one task, the answer to 5 leaves the cache alone and the
  // answer to 7 is written.
  ARDUN_ASSIGN(bool later, has_later_open_operation(conn, r.id, queued));
  // Rows queued before the create was answered carry the "local-" id, rows queued afterwards may
  // carry Google's, so both are looked up when they differ.
  if (!later && sent.id != queued) {
    ARDUN_ASSIGN(later, has_later_open_operation(conn, r.id, sent.id));
  }
  if (!later) ARDUN_TRY(upsert_task_row(conn, sent));
  ARDUN_TRY(mark_operation_pushed(conn, r));
  ARDUN_TRY(tx.commit());
  return true;
}

Result<bool> push_move(sqlite::Connection& conn, TaskRemote& remote, LocalIdMap& map, const PushRecord& r) {
  ARDUN_ASSIGN(MoveTaskInput input, parse_move_task_payload(r.payload_json));
  const std::string queued = input.task_id;
  ARDUN_ASSIGN(input.task_id, resolve_task_id(conn, map, queued));
  ARDUN_TRY(resolve_optional(conn, map, input.parent));
  ARDUN_TRY(resolve_optional(conn, map, input.previous));
  ARDUN_ASSIGN(TaskRecord sent, remote.move(input));
  // The same rule as for an update: the answer reaches the cache only when no later open row names
  // the task. The row's state is left to push_pending_batch.
  ARDUN_ASSIGN(bool later, has_later_open_operation(conn, r.id, queued));
  if (!later && sent.id != queued) {
    ARDUN_ASSIGN(later, has_later_open_operation(conn, r.id, sent.id));
  }
  if (!later) ARDUN_TRY(upsert_task_row(conn, sent));
  return true;
}

// False still means success: the row gets completed, but no cloud result is reported for it.
Result<bool> push_delete(sqlite::Connection& conn, TaskRemote& remote, LocalIdMap& map, const PushRecord& r) {
  if (!r.task_id) return false;
  // A delete queued under a local id resolves to Google's id once the create was sent. If the
  // prefix is still there afterwards, Google has nothing to delete.
  ARDUN_ASSIGN(std::string id, resolve_task_id(conn, map, *r.task_id));
  if (id.starts_with(kLocalTaskIdPrefix)) return false;  // never reached Google
  auto sent = remote.remove(r.task_list_id, id);
  if (sent.ok()) return true;
  // Gone already: the delete has reached its goal. Reported without a cloud result.
  if (classify_sync_error(sent.error()) == kSyncErrorNotFound) return false;
  return err(sent.error());
}

// Ascending order lets an older create take its match first and puts its id in the map before a
// younger one needs it as parent. The columns must stay in the order map_pending_rows reads.
constexpr const char* kUncertainCreates =
    "SELECT id, operation, local_id, task_list_id, task_id, payload_json, google_data_sub, operation_id "
    "FROM pending_queue WHERE sync_status = 'reconciliation' AND operation = 'create_task' ORDER BY id";
constexpr const char* kCachedTask = "SELECT EXISTS (SELECT 1 FROM tasks WHERE id = ?1)";
constexpr const char* kBackToWaiting =
    "UPDATE pending_queue SET sync_status = 'waiting', last_error = NULL WHERE id = ?1";

Result<bool> is_cached_task(sqlite::Connection& conn, const std::string& id) {
  ARDUN_ASSIGN(auto stmt, sqlite::Statement::prepare(conn, kCachedTask));
  ARDUN_TRY(stmt.bind_text(1, id));
  ARDUN_ASSIGN(bool row, stmt.step());
  if (!row) return false;
  ARDUN_ASSIGN(std::int64_t v, stmt.column_int64(0));
  return v != 0;
}

// A create whose send was interrupted, or whose answer never came, may have reached
// Google. Its list is read: a task there that no cached row knows and that equals the
// create completes it (the first in Google's order); with none the create goes back to
// `waiting` in its place and is sent as usual. A failed read leaves the rows as they are.
Status review_uncertain_creates(App& app, sqlite::Connection& conn, TaskRemote& remote, LocalIdMap& map,
                                std::uint64_t& processed) {
  std::vector<PushRecord> rows;
  {
    // All rows are read before the first is settled, since settling changes the `sync_status` this
    // query filters on.
    ARDUN_ASSIGN(auto stmt, sqlite::Statement::prepare(conn, kUncertainCreates));
    while (true) {
      ARDUN_ASSIGN(bool row, stmt.step());
      if (!row) break;
      ARDUN_ASSIGN(PushRecord r, map_pending_rows(stmt));
      rows.push_back(std::move(r));
    }
  }
  std::map<std::string, std::vector<TaskRecord>> lists;  // read once per run
  std::set<std::string> taken;                           // Google tasks already given to a create
  for (const PushRecord& r : rows) {
    ARDUN_TRY(check_owner(conn, remote, r.google_data_sub));
    std::optional<TaskRecord> found;
    if (r.task_id && !r.task_id->starts_with(kLocalTaskIdPrefix)) {
      // Google answered the insert and the placeholder was replaced before the crash.
      ARDUN_ASSIGN(auto cached, read_cached_task(conn, *r.task_id));
      if (cached) found = std::move(*cached);
    }
    if (!found) {
      ARDUN_ASSIGN(CreateTaskInput input, parse_create_task_payload(r.payload_json));
      // Google's records carry Google's ids, so the parent has to be resolved before the two are
      // compared.
      ARDUN_TRY(resolve_optional(conn, map, input.parent));
      auto listed = lists.find(r.task_list_id);
      if (listed == lists.end()) {
        auto read = remote.list_tasks(r.task_list_id);
        // Returning success lets the batch go on. This row stays in reconciliation, and
        // kBatchQuery then holds back what lies behind it: if row 4 stays, rows 2 and 3 can be
        // sent but row 5 waits.
        if (!read.ok()) {
          write_diagnostic_event(app, "queue_item_review_failed",
                                 Json{{"queue_id", r.id}, {"operation", r.operation}, {"error", read.error()}});
          return {};
        }
        listed = lists.emplace(r.task_list_id, std::move(*read)).first;
      }
      for (const TaskRecord& t : listed->second) {
        // With two equal creates and one matching task at Google, the first create takes the task.
        // The second skips it, finds no other and goes back to waiting.
        if (taken.contains(t.id) || !remote_task_matches_create(t, input)) continue;
        // A task that is already cached is accounted for, so it cannot be the lost result of this
        // create.
        ARDUN_ASSIGN(bool known, is_cached_task(conn, t.id));
        if (known) continue;
        found = t;
        break;
      }
    }
    Json details = row_details(r);
    if (!found) {
      // The batch is read after this review, so the row can still be sent in the same run if its
      // id is within the bound.
      ARDUN_TRY(run_with_id(conn, kBackToWaiting, r.id));
      details["result"] = "not_arrived";
      write_diagnostic_event(app, "queue_item_reviewed", std::move(details));
      continue;
    }
    taken.insert(found->id);
    {
      // The replaced placeholder and the completed mark are committed together, so an interruption
      // cannot leave one without the other.
      ARDUN_ASSIGN(auto tx, sqlite::Transaction::begin(conn, sqlite::Transaction::Kind::Immediate));
      if (r.local_id) {
        map[*r.local_id] = found->id;
        ARDUN_TRY(replace_placeholder_rows(conn, r, *found));
      } else {
        ARDUN_TRY(upsert_task_row(conn, *found));
      }
      ARDUN_TRY(mark_operation_completed(conn, r.id));
      ARDUN_TRY(tx.commit());
    }
    ++processed;
    report_cloud_result(conn, app, r, true);
    details["result"] = "arrived";
    details["task_id"] = found->id;
    write_diagnostic_event(app, "queue_item_reviewed", std::move(details));
  }
  return {};
}

}  // namespace

// Values are read by position. Both kBatchQuery and kUncertainCreates feed this function, so a
// change of columns has to be made in all three places.
Result<PushRecord> map_pending_rows(const sqlite::Statement& row) {
  PushRecord r;
  ARDUN_ASSIGN(r.id, row.column_int64(0));
  ARDUN_ASSIGN(r.operation, row.column_text(1));
  ARDUN_ASSIGN(r.local_id, row.column_optional_text(2));
  ARDUN_ASSIGN(r.task_list_id, row.column_text(3));
  ARDUN_ASSIGN(r.task_id, row.column_optional_text(4));
  ARDUN_ASSIGN(r.payload_json, row.column_text(5));
  ARDUN_ASSIGN(r.google_data_sub, row.column_text(6));
  ARDUN_ASSIGN(r.operation_id, row.column_text(7));
  return r;
}

std::optional<std::string> lookup_mapped_id(const LocalIdMap& map, std::string id) {
  auto it = map.find(id);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

Result<std::string> resolve_task_id(sqlite::Connection& conn, const LocalIdMap& map, const std::string& id) {
  if (auto mapped = lookup_mapped_id(map, id)) return std::move(*mapped);
  if (!id.starts_with(kLocalTaskIdPrefix)) return id;
  ARDUN_ASSIGN(auto stmt, sqlite::Statement::prepare(conn, kSentCreate));
  ARDUN_TRY(stmt.bind_text(1, id));
  ARDUN_ASSIGN(bool row, stmt.step());
  // The unchanged local id tells the caller that no create was answered; push_delete tests for the
  // prefix to detect this.
  if (!row) return id;
  return stmt.column_text(0);
}

Status mark_operation_completed(sqlite::Connection& conn, std::int64_t id) {
  ARDUN_ASSIGN(auto stmt, sqlite::Statement::prepare(conn, kMarkCompleted));
  ARDUN_TRY(stmt.bind_int64(1, id));
  ARDUN_TRY(stmt.bind_text(2, now_unix_seconds_text()));
  return stmt.run();
}

// Google's answer to an update leads to confirming, which still counts as open. Any other
// operation is finished by it.
Status mark_operation_pushed(sqlite::Connection& conn, const PushRecord& r) {
  if (r.operation == kUpdateTaskOperation) return run_with_id(conn, kMarkConfirming, r.id);
  return mark_operation_completed(conn, r.id);
}

Result<bool> has_later_open_operation(sqlite::Connection& conn, std::int64_t id, std::string_view task_id) {
  ARDUN_ASSIGN(auto stmt, sqlite::Statement::prepare(conn, kLaterOpen));
  ARDUN_TRY(stmt.bind_int64(1, id));
  ARDUN_TRY(stmt.bind_text(2, task_id));
  ARDUN_ASSIGN(bool row, stmt.step());
  if (!row) return false;
  ARDUN_ASSIGN(std::int64_t v, stmt.column_int64(0));
  return v != 0;
}

Result<bool> push_operation(sqlite::Connection& conn, TaskRemote& remote, LocalIdMap& map, PushRecord r) {
  ARDUN_TRY(check_owner(conn, remote, r.google_data_sub));
  // A row without an operation id is refused before anything is sent, with the same error as a
  // change of account.
  if (r.operation_id.empty()) return err(std::string(kAccountContextChanged));
  if (r.operation == kCreateTaskOperation) return push_create(conn, remote, map, r);
  if (r.operation == kUpdateTaskOperation) return push_update(conn, remote, map, r);
  if (r.operation == kMoveTaskOperation) return push_move(conn, remote, map, r);
  if (r.operation == kDeleteTaskOperation) return push_delete(conn, remote, map, r);
  return err(std::string(kUnknownSyncOperation));
}

namespace {

// What a successful push of one row hands back: whether Google was called, and the attempts made
// in this push, unlike the row's lifetime `attempt_count`.
struct PushAttempts {
  bool remote_called = false;
  std::size_t attempts = 0;
};

// Pushes one row: a passing failure (offline or other) is tried again after each of the
// retry delays, except for a creation, whose outcome at Google is then unknown; any other
// failure marks the row failed.
Result<PushAttempts> push_with_retries(sqlite::Connection& conn, App& app, TaskRemote& remote, LocalIdMap& map,
                                       const PushRecord& r) {
  std::size_t k = 0;
  while (true) {
    // Marked before the send, so a process that stops in the middle leaves the row in syncing,
    // where kBatchQuery does not pick it up as if it were unsent.
    ARDUN_TRY(run_with_id(conn, kMarkSyncing, r.id));
    Json syncing = row_details(r);
    syncing["task_list_id"] = r.task_list_id;
    syncing["attempt"] = k + 1;
    write_diagnostic_event(app, "queue_item_syncing", std::move(syncing));
    auto attempt = push_operation(conn, remote, map, r);
    if (attempt.ok()) {
      return PushAttempts{*attempt, k + 1};
    }
    const std::string e = attempt.error();
    const std::string_view c = classify_sync_error(e);
    const bool passing = c == kSyncErrorOffline || c == kSyncErrorOther;
    if (passing && r.operation == kCreateTaskOperation) {
      // The row leaves the reach of the batch query and is settled by review_uncertain_creates at
      // the start of a later push.
      ARDUN_TRY(set_row_state(conn, r.id, kQueueReconciliation, kRemoteResultUncertainRowText));
      return err(std::string(kRemoteResultUncertainPushText));
    }
    // Failures at k = 0, 1 and 2 wait 1, 2 and 4 seconds; the fourth attempt, at k = 3, is the
    // last. The bound also keeps k inside the array of delays.
    if (passing && k < 3) {
      Json retry = row_details(r);
      retry["attempt"] = k + 1;
      retry["retry_in_seconds"] = kPushRetryDelaysSeconds[k];
      retry["status"] = std::string(c);
      retry["error"] = e;
      write_diagnostic_event(app, "queue_item_retry_scheduled", std::move(retry));
      app.platform().clock->sleep_for(std::chrono::seconds(kPushRetryDelaysSeconds[k]));
      ++k;
      continue;
    }
    // Failed is not final: kBatchQuery also selects failed rows, so a later push tries this one
    // again.
    ARDUN_TRY(set_row_state(conn, r.id, kQueueFailed, e));
    Json failed = row_details(r);
    failed["attempts"] = k + 1;
    failed["status"] = std::string(c);
    failed["error"] = e;
    write_diagnostic_event(app, "queue_item_failed", std::move(failed));
    return err(e);
  }
}

}  // namespace

Status push_pending_batch(App& app, sqlite::Connection& conn, TaskRemote& remote,
                          std::optional<std::int64_t> batch_bound, std::uint64_t& processed) {
  LocalIdMap map;
  // Without a bound there is nothing to push, and the review of uncertain creates is skipped as
  // well.
  if (!batch_bound) return {};
  // This has to come before the batch is read, because a row left in reconciliation blocks all
  // rows behind it and a settled one frees them.
  ARDUN_TRY(review_uncertain_creates(app, conn, remote, map, processed));
  std::vector<PushRecord> batch;
  {
    ARDUN_ASSIGN(auto stmt, sqlite::Statement::prepare(conn, kBatchQuery));
    // The bound keeps out changes queued during the run: with a bound of 12, a new row 13 waits
    // for a later run.
    ARDUN_TRY(stmt.bind_int64(1, *batch_bound));
    while (true) {
      ARDUN_ASSIGN(bool row, stmt.step());
      if (!row) break;
      ARDUN_ASSIGN(PushRecord r, map_pending_rows(stmt));
      batch.push_back(std::move(r));
    }
  }
  for (const PushRecord& r : batch) {
    // Checked before the row is marked, so a change of account noticed here leaves its state and
    // attempt count untouched.
    ARDUN_TRY(check_owner(conn, remote, r.google_data_sub));
    ARDUN_ASSIGN(PushAttempts pushed, push_with_retries(conn, app, remote, map, r));
    // push_update has already marked its row. For the others the mark must precede
    // report_cloud_result, which finds analytics only on a completed row.
    if (r.operation != kUpdateTaskOperation) ARDUN_TRY(mark_operation_pushed(conn, r));
    ++processed;
    report_cloud_result(conn, app, r, pushed.remote_called);
    Json done = row_details(r);
    done["attempts"] = pushed.attempts;
    write_diagnostic_event(app,
                           r.operation == kUpdateTaskOperation ? "queue_item_waiting_confirmation"
                                                               : "queue_item_completed",
                           std::move(done));
  }
  return {};
}

}  // namespace ardun
