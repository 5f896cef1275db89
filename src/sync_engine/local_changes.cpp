/*
 * Applies a task change to the account's cache and queues it for a later push in the same
 * transaction. The four change functions hand two lambdas to run_local_change: stage works on the
 * open connection and returns a StagedChange, track sends the analytics event once the commit
 * succeeded. The stages share one order: the cached row is read first, cache writes follow, and
 * the queue row is the last insert, because its id is taken from last_insert_rowid afterwards.
 * Empty titles and ids are tested by separate functions that the command handlers call beforehand.
 */
#include "sync_engine/local_changes.hpp"

#include <utility>

#include "core/error_category.hpp"
#include "common/random.hpp"
#include "common/text.hpp"
#include "google_tasks/account_state.hpp"
#include "sync_engine/account_cache.hpp"
#include "sync_engine/cache_rows.hpp"
#include "core/diagnostic_log.hpp"
#include "sync_engine/pending_queue.hpp"
#include "sync_engine/sqlite_db.hpp"

namespace ardun {

namespace {

Json saved_queued() { return Json{{"save_mode", "queued"}}; }

std::string kind_of(const TaskRecord& task) { return task.parent ? "subtask" : "task"; }

Json changed_fields_json(const UpdateTaskInput& input) {
  Json fields = Json::array();
  for (auto& name : update_changed_fields(input)) fields.push_back(name);
  return fields;
}

// The details of "task_enqueued" (the log drops the title; the record names it all the same).
Json enqueued_details(std::string_view operation, std::string_view task_list_id, std::string_view task_id,
                      Json task_title) {
  return Json{{"operation", operation},
              {"task_list_id", task_list_id},
              {"task_id", task_id},
              {"task_title", std::move(task_title)}};
}

// Lock and guard: held and passed before anything of a change is written.
struct AccountScope {
  // Declared before the account, and held in run_local_change until it returns, so the lock
  // outlives both the checked account and the connection opened with it.
  LockGuard lock;
  CheckedAccount account;
};

// Takes the lock first and checks afterwards; in the other order the account could change between
// the check and the write.
Result<AccountScope> enter_account(App& app, const AccountExpectation& expected) {
  GoogleTasksState& state = get_google_tasks_state(app);
  ARDUN_ASSIGN(LockGuard lock, read_account_lock(state));
  ARDUN_ASSIGN(CheckedAccount account, check_account_expectation(app, state, expected));
  return AccountScope{std::move(lock), std::move(account)};
}

// What a change leaves in its transaction: its answer, the analytics context of its event
// and the one its queue row keeps (they differ for a delete of a task Google never saw),
// and the details of "task_enqueued".
template <class T>
struct StagedChange {
  T value;
  MutationAnalytics analytics;
  MutationAnalytics row_analytics;
  Json enqueued;
};

template <class Stage>
auto stage_in_transaction(sqlite::Connection& conn, Stage& stage) -> decltype(stage(conn)) {
  // Immediate makes SQLite take the write lock at the start, so no other connection can write
  // between a stage's read of the cached row and its own writes.
  ARDUN_ASSIGN(auto tx, sqlite::Transaction::begin(conn, sqlite::Transaction::Kind::Immediate));
  ARDUN_ASSIGN(auto staged, stage(conn));
  // Runs straight after the stage, while the queue row is still the connection's last insert, and
  // before the commit. It returns nothing, so a context that could not be stored does not undo the
  // change.
  attach_analytics_context(conn, staged.row_analytics);
  ARDUN_TRY(tx.commit());
  return staged;
}

// The frame of every local change: the account checked under its lock before anything is
// written, "task_mutation_received", the cache change with its queue row and the row's
// analytics context in one immediate transaction (`stage`), then the change's analytics
// event (`track`) and "task_enqueued". A failed step leaves the store as it was.
template <class Stage, class Track>
auto run_local_change(App& app, const AccountExpectation& expected, Json received, Stage& stage, Track& track)
    -> Result<decltype(stage(std::declval<sqlite::Connection&>()).value().value)> {
  ARDUN_ASSIGN(AccountScope scope, enter_account(app, expected));
  // Written after the account check but before the cache is opened: a change refused for its
  // account leaves no such event, while one that fails later leaves this event without a matching
  // task_enqueued.
  write_diagnostic_event(app, "task_mutation_received", std::move(received));
  ARDUN_ASSIGN(sqlite::Connection conn, open_account_cache(app, scope.account));
  ARDUN_ASSIGN(auto staged, stage_in_transaction(conn, stage));
  // Reached only after the commit, so no event reports a change that was not stored. The value is
  // lent to track here and moved out only at the return.
  track(staged.value, staged.analytics);
  write_diagnostic_event(app, "task_enqueued", std::move(staged.enqueued));
  return std::move(staged.value);
}

}  // namespace

OrderedJson local_update_result_json(const LocalUpdateResult& result) {
  OrderedJson j = task_record_json(result.task);
  j["local_sequence"] = result.local_sequence;
  return j;
}

Status check_create_input(const CreateTaskInput& input) {
  // Trims for the test only: a title of three spaces is refused, while " Milk " passes and is
  // stored with its spaces. If title and list id are both empty, the title's error is the one
  // returned.
  if (trim_unicode_white_space(input.title).empty()) return err(std::string(kTaskTitleEmptyText));
  if (input.task_list_id.empty()) return err(std::string(kTaskListIdEmptyText));
  return {};
}

Status check_task_reference(std::string_view task_list_id, std::string_view task_id) {
  if (task_list_id.empty()) return err(std::string(kTaskListIdEmptyText));
  if (task_id.empty()) return err(std::string(kTaskIdEmptyText));
  return {};
}

Result<TaskRecord> create_task_locally(App& app, const CreateTaskInput& input, const MutationAnalytics& analytics,
                                       const AccountExpectation& expected) {
  Json received{{"operation", kCreateTaskOperation},
                {"task_list_id", input.task_list_id},
                {"task_title", input.title},
                {"due", json_or_null(input.due)}};
  auto stage = [&](sqlite::Connection& conn) -> Result<StagedChange<TaskRecord>> {
    TaskRecord task;
    // Gives a 22-character id, "local-" plus 16 random characters. It also goes into the queue
    // row's local_id, by which has_open_create_operation later finds this create; task_id stays
    // empty, the reverse of the rows for update, move and delete.
    task.id = std::string(kLocalTaskIdPrefix) + random_alphanumeric(kLocalTaskIdRandomLength);
    task.task_list_id = input.task_list_id;
    task.title = input.title;
    task.notes = input.notes;
    task.due = input.due;
    task.status = "needsAction";
    task.parent = input.parent;
    task.completed = false;
    ARDUN_TRY(upsert_task_row(conn, task));
    ARDUN_TRY(enqueue_pending_operation(conn, kCreateTaskOperation, task.id, input.task_list_id, std::nullopt,
                                        input.title, serialize_create_payload(input)));
    Json enqueued = enqueued_details(kCreateTaskOperation, task.task_list_id, task.id, task.title);
    return StagedChange<TaskRecord>{std::move(task), analytics, analytics, std::move(enqueued)};
  };
  auto track = [&](const TaskRecord&, const MutationAnalytics& event_analytics) {
    track_task_event(event_analytics, app, "adx_task_create_local", saved_queued());
  };
  return run_local_change(app, expected, std::move(received), stage, track);
}

// Covers failures from the account check up to the commit, as they all come back through one
// result. The event carries only the error's category, and the error itself goes to the caller
// unchanged.
Result<TaskRecord> create_task_job(App& app, const CreateTaskInput& input, const MutationAnalytics& analytics,
                                   const AccountExpectation& expected) {
  auto result = create_task_locally(app, input, analytics, expected);
  if (!result.ok())
    track_task_event(analytics, app, "adx_task_create_failed",
                     Json{{"error_code", std::string(classify_error_category(result.error()))}});
  return result;
}

Status delete_task_locally(App& app, std::string_view task_list_id, std::string_view task_id,
                           const MutationAnalytics& analytics, const AccountExpectation& expected) {
  Json received{{"operation", kDeleteTaskOperation}, {"task_list_id", task_list_id}, {"task_id", task_id}};
  // The answer is the cached task, if any: only a task the front end showed gets an event.
  auto stage = [&](sqlite::Connection& conn) -> Result<StagedChange<std::optional<TaskRecord>>> {
    // Read before the deletion, since the title, the task kind and the decision to send an event
    // all come from this row. A missing row is no error here.
    ARDUN_ASSIGN(std::optional<TaskRecord> cached, read_cached_task(conn, task_id));
    // Asked before anything is queued. The clearing also has to precede the enqueue, because it
    // matches open rows by task_id and would otherwise hit the new delete row too.
    const bool open_create = has_open_create_operation(conn, task_id);
    // Both rows of a task deleted before Google saw it: no cloud result for either.
    if (open_create) clear_open_task_analytics(conn, task_id);
    ARDUN_TRY(delete_cached_task_tree(conn, task_id));
    std::optional<std::string> title;
    if (cached) title = cached->title;
    ARDUN_TRY(enqueue_pending_operation(conn, kDeleteTaskOperation, std::nullopt, task_list_id,
                                        std::string(task_id), title, Json(nullptr)));
    MutationAnalytics event_analytics = analytics;
    event_analytics.task_kind = cached && cached->parent ? "subtask" : "task";
    MutationAnalytics row_analytics = event_analytics;
    // Without an epoch attach_analytics_context skips the delete row. event_analytics was copied
    // from before this reset and keeps its epoch for the local delete event.
    if (open_create) row_analytics.epoch.reset();
    Json enqueued =
        enqueued_details(kDeleteTaskOperation, task_list_id, task_id, cached ? Json(cached->title) : Json(nullptr));
    return StagedChange<std::optional<TaskRecord>>{std::move(cached), std::move(event_analytics),
                                                   std::move(row_analytics), std::move(enqueued)};
  };
  auto track = [&](const std::optional<TaskRecord>& cached, const MutationAnalytics& event_analytics) {
    if (cached) track_task_event(event_analytics, app, "adx_task_delete_local", saved_queued());
  };
  ARDUN_TRY(run_local_change(app, expected, std::move(received), stage, track));
  return {};
}

Result<LocalUpdateResult> update_task_locally(App& app, const UpdateTaskInput& input,
                                              const AccountExpectation& expected,
                                              const MutationAnalytics& analytics) {
  Json received{{"operation", kUpdateTaskOperation},
                {"task_list_id", input.task_list_id},
                {"task_id", input.task_id},
                {"changed_fields", changed_fields_json(input)},
                {"due", json_or_null(input.due)},
                {"status", json_or_null(input.status)}};
  // Filled by stage and read by track after the commit. If stage fails, track does not run, so the
  // default state is never compared.
  TaskRecord before;
  auto stage = [&](sqlite::Connection& conn) -> Result<StagedChange<LocalUpdateResult>> {
    ARDUN_ASSIGN(auto cached, read_cached_task(conn, input.task_id));
    if (!cached) return err(std::string(kUpdateTaskNotCachedText));
    before = *cached;
    LocalUpdateResult result;
    result.task = apply_task_update(std::move(*cached), input, now_unix_seconds_text());
    ARDUN_TRY(upsert_task_row(conn, result.task));
    ARDUN_TRY(enqueue_pending_operation(conn, kUpdateTaskOperation, std::nullopt, input.task_list_id,
                                        input.task_id, result.task.title, serialize_update_payload(input)));
    // Has to follow the enqueue directly: another insert on this connection in between would
    // replace the id.
    result.local_sequence = conn.last_insert_rowid();
    MutationAnalytics row_analytics = analytics;
    row_analytics.task_kind = kind_of(result.task);
    Json enqueued =
        enqueued_details(kUpdateTaskOperation, result.task.task_list_id, result.task.id, result.task.title);
    enqueued["changed_fields"] = changed_fields_json(input);
    return StagedChange<LocalUpdateResult>{std::move(result), row_analytics, row_analytics, std::move(enqueued)};
  };
  auto track = [&](const LocalUpdateResult& result, const MutationAnalytics& event_analytics) {
    // An update whose values equal the cached ones yields no event, yet its queue row is already
    // committed.
    if (auto event = choose_update_event(before, result.task)) {
      Json params = saved_queued();
      if (event->change_kind) params["change_kind"] = *event->change_kind;
      track_task_event(event_analytics, app, event->name, std::move(params));
    }
  };
  return run_local_change(app, expected, std::move(received), stage, track);
}

Result<TaskRecord> move_task_locally(App& app, const MoveTaskInput& input, const AccountExpectation& expected,
                                     const MutationAnalytics& analytics) {
  Json received{{"operation", kMoveTaskOperation}, {"task_list_id", input.task_list_id}, {"task_id", input.task_id}};
  auto stage = [&](sqlite::Connection& conn) -> Result<StagedChange<TaskRecord>> {
    ARDUN_ASSIGN(auto cached, read_cached_task(conn, input.task_id));
    if (!cached) return err(std::string(kMoveTaskNotCachedText));
    TaskRecord cached_task = std::move(*cached);
    ARDUN_TRY(enqueue_pending_operation(conn, kMoveTaskOperation, std::nullopt, input.task_list_id, input.task_id,
                                        cached_task.title, serialize_move_payload(input)));
    MutationAnalytics row_analytics = analytics;
    row_analytics.task_kind = kind_of(cached_task);
    Json enqueued = enqueued_details(kMoveTaskOperation, input.task_list_id, input.task_id, cached_task.title);
    // The answer is the row as it was read, with its old parent and position.
    return StagedChange<TaskRecord>{std::move(cached_task), row_analytics, row_analytics, std::move(enqueued)};
  };
  auto track = [&](const TaskRecord&, const MutationAnalytics& event_analytics) {
    Json params = saved_queued();
    params["move_kind"] = "reorder";
    track_task_event(event_analytics, app, "adx_task_move_local", std::move(params));
  };
  return run_local_change(app, expected, std::move(received), stage, track);
}

// An absent member leaves its field alone. A given status also drives two others: "completed" with
// now "1700000000" sets completed to true and completed_at to that text, while a different status
// clears both. Repeating "completed" on a finished task moves its completion time to now.
TaskRecord apply_task_update(TaskRecord row, const UpdateTaskInput& input, std::string_view now) {
  if (input.title) row.title = *input.title;
  if (input.notes) row.notes = *input.notes;
  if (input.due) row.due = *input.due;
  if (input.status) {
    row.status = *input.status;
    row.completed = *input.status == "completed";
    if (row.completed)
      row.completed_at = std::string(now);
    else
      row.completed_at.reset();
  }
  return row;
}

// Names what was given, not what differs: sending the same title again still lists "title".
std::vector<std::string> update_changed_fields(const UpdateTaskInput& input) {
  std::vector<std::string> fields;
  if (input.title) fields.emplace_back("title");
  if (input.notes) fields.emplace_back("notes");
  if (input.due) fields.emplace_back("due");
  if (input.status) fields.emplace_back("status");
  return fields;
}

// Completion is compared first, so finishing and renaming a task in one update counts as a
// completion only. Without such a switch, changed notes plus a changed due date give "multiple",
// changed notes alone give "content", and a row equal in title, notes and due gives no event.
std::optional<LocalUpdateEvent> choose_update_event(const TaskRecord& before, const TaskRecord& after) {
  if (!before.completed && after.completed) return LocalUpdateEvent{"adx_task_complete_local", std::nullopt};
  if (before.completed && !after.completed) return LocalUpdateEvent{"adx_task_reopen_local", std::nullopt};
  const bool content = before.title != after.title || before.notes != after.notes;
  const bool due = before.due != after.due;
  if (content && due) return LocalUpdateEvent{"adx_task_edit_local", "multiple"};
  if (content) return LocalUpdateEvent{"adx_task_edit_local", "content"};
  if (due) return LocalUpdateEvent{"adx_task_edit_local", "due_date"};
  return std::nullopt;
}

}  // namespace ardun
