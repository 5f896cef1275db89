/*
 * Carries out one synchronization while holding the process's sync lock and then the Google access
 * lock, in that order. sync_steps does the work in a fixed sequence: fix a batch bound, push the
 * queue up to it, read lists and tasks back, apply them to the cache, store the time and drop the
 * bound. A failed step does not become the caller's error: run_google_sync turns it into a status
 * word and message and still answers with a snapshot from the cache. RunCounters is filled along
 * the way, so a run that stopped halfway can be told from one that achieved nothing.
 */
#include "sync_engine/sync_run.hpp"

#include <array>
#include <chrono>
#include <mutex>
#include <utility>
#include <vector>

#include "analytics/buckets.hpp"
#include "core/error_category.hpp"
#include "analytics/event_pipeline.hpp"
#include "common/random.hpp"
#include "google_tasks/account_state.hpp"
#include "core/app.hpp"
#include "sync_engine/account_cache.hpp"
#include "sync_engine/cache_rows.hpp"
#include "core/diagnostic_log.hpp"
#include "sync_engine/legacy_quarantine.hpp"
#include "sync_engine/queue_push.hpp"
#include "sync_engine/remote_apply.hpp"
#include "sync_engine/task_remote.hpp"
#include "core/sync_errors.hpp"

namespace ardun {

namespace {

constexpr std::array<std::string_view, 6> kTriggerWords = {"startup",  "focus",    "manual",
                                                          "interval", "mutation", "network_return"};

// MAX over no rows still yields one row holding NULL, so an empty queue shows as a null column,
// not as a missing row. With ids 3 completed, 5 unfinished and 7 completed the bound is 5.
constexpr const char* kBatchBound = "SELECT MAX(id) FROM pending_queue WHERE sync_status <> 'completed'";
constexpr const char* kWriteBound =
    "INSERT INTO sync_meta (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value";

// Fixes how far this run pushes; a change queued later under a higher id lies beyond the bound.
// With nothing unfinished it returns an empty bound and also removes one that an earlier run may
// have left behind.
Result<std::optional<std::int64_t>> fix_batch_bound(sqlite::Connection& conn) {
  std::optional<std::int64_t> bound;
  {
    // The inner scope ends the read statement's life before sync_meta is written below.
    ARDUN_ASSIGN(auto stmt, sqlite::Statement::prepare(conn, kBatchBound));
    ARDUN_ASSIGN(bool row, stmt.step());
    if (row && !stmt.column_is_null(0)) {
      ARDUN_ASSIGN(bound, stmt.column_int64(0));
    }
  }
  if (!bound) {
    ARDUN_TRY(clear_active_batch_bound(conn));
    return bound;
  }
  ARDUN_ASSIGN(auto stmt, sqlite::Statement::prepare(conn, kWriteBound));
  ARDUN_TRY(stmt.bind_text(1, kActiveSyncBatchMaxIdKey));
  ARDUN_TRY(stmt.bind_text(2, std::to_string(*bound)));
  ARDUN_TRY(stmt.run());
  return bound;
}

// Passed by reference into sync_steps so that the counts survive an error return. task_lists and
// tasks stay 0 until the remote copy has been applied and the bound cleared.
struct RunCounters {
  std::uint64_t processed = 0;
  std::uint64_t lists_fetched = 0;
  std::size_t task_lists = 0;
  std::size_t tasks = 0;
};

// Steps from the batch bound to the reconciliation count; an error is the run's failure.
Status sync_steps(App& app, TaskRemote& remote, sqlite::Connection& conn, RunCounters& counters) {
  ARDUN_ASSIGN(auto bound, fix_batch_bound(conn));
  write_diagnostic_event(app, "sync_batch_started", Json{{"batch_max_sequence", json_or_null(bound)}});
  // Pushing comes before reading, so the copy fetched below can already show the changes just
  // sent.
  ARDUN_TRY(push_pending_batch(app, conn, remote, bound, counters.processed));
  ARDUN_ASSIGN(auto lists, remote.list_lists());
  std::vector<TaskRecord> tasks;
  // Everything is gathered in memory before the cache is touched. If the third of five lists fails
  // to load, lists_fetched is 2 and apply_remote_snapshot is not reached, so a half-read account
  // does not pass for a complete one.
  for (const auto& list : lists) {
    ARDUN_ASSIGN(auto some, remote.list_tasks(list.id));
    for (auto& t : some) tasks.push_back(std::move(t));
    ++counters.lists_fetched;
  }
  ARDUN_ASSIGN(auto confirmed, apply_remote_snapshot(conn, lists, tasks));
  for (std::int64_t id : confirmed)
    write_diagnostic_event(
        app, "queue_item_completed",
        Json{{"queue_id", id}, {"operation", "update_task"}, {"confirmed_by", "remote_snapshot"}});
  // Written only after the copy is in the cache; a run that fails earlier leaves the previous time
  // standing.
  ARDUN_TRY(write_last_synced_at(conn, now_unix_seconds_text()));
  ARDUN_TRY(clear_active_batch_bound(conn));
  counters.task_lists = lists.size();
  counters.tasks = tasks.size();
  write_diagnostic_event(app, "sync_completed",
                         Json{{"task_list_count", lists.size()},
                              {"task_count", tasks.size()},
                              {"batch_max_sequence", json_or_null(bound)}});
  // By now the copy is applied and the time stored, and nothing here rolls them back; the error
  // changes only what the run reports. With one list fetched, the summary then says "partial".
  ARDUN_ASSIGN(std::int64_t reconciliation, count_reconciliation_operations(conn));
  if (reconciliation > 0) return err(std::string(kRemoteResultUncertain));
  return {};
}

}  // namespace

// The mutex makes lookup and creation one step. Without it two first callers could each create a
// state and hold different sync locks at once. The returned reference relies on the app keeping
// its share of `made`.
SyncRunState& sync_run_state(App& app) {
  static std::mutex creation;
  std::lock_guard l(creation);
  if (auto* s = app.try_state<SyncRunState>()) return *s;
  auto made = std::make_shared<SyncRunState>();
  app.manage<SyncRunState>(made);
  return *made;
}

std::string sync_trigger_word(const std::optional<std::string>& trigger) {
  if (trigger)
    for (auto word : kTriggerWords)
      if (*trigger == word) return std::string(word);
  return "manual";
}

OrderedJson sync_run_result_json(SyncRunResult&& result) {
  // Written as text: a tree of a 10,000-task snapshot is several times its text.
  std::size_t size = 1024;
  // An estimate for the reservation only: a task with a 20-byte id, 30-byte list id, 40-byte
  // title, 11-byte status and no optional text adds 160 + 101 = 261. Escaped characters can make
  // the real text longer.
  for (const TaskRecord& t : result.snapshot.tasks)
    size += 160 + t.id.size() + t.task_list_id.size() + t.title.size() + t.status.size() +
            (t.notes ? t.notes->size() : 0) + (t.due ? t.due->size() : 0) + (t.parent ? t.parent->size() : 0) +
            (t.position ? t.position->size() : 0) + (t.completed_at ? t.completed_at->size() : 0);
  JsonTextBytes text;
  text.reserve(size);
  JsonTextWriter w(text);
  w.raw(R"({"status":)");
  w.string(result.status);
  w.raw(R"(,"message":)");
  w.string(result.message);
  w.raw(R"(,"snapshot":)");
  write_sync_snapshot_text(w, result.snapshot);
  // The task records are dropped once they exist as text, so both forms are not held through the
  // rest of the work. The count fields below come from the summary and do not need them.
  result.snapshot.tasks = {};
  w.raw(R"(,"summary":{"result":)");
  w.string(result.summary.result);
  w.raw(R"(,"processed_count":)");
  w.unsigned_integer(result.summary.processed_count);
  w.raw(R"(,"pending_count":)");
  w.integer(result.summary.pending_count);
  w.raw("}}");
  return json_text_value(std::move(text));
}

Result<SyncRunResult> run_google_sync(App& app, TaskRemote& remote, const std::string& trigger,
                                      const std::optional<std::string>& epoch,
                                      std::uint64_t expected_generation,
                                      const std::optional<AccountExpectation>& expectation) {
  auto sync_guard = sync_run_state(app).sync_lock.lock();
  if (!sync_guard.ok()) return err(std::string(kSyncLockUnavailable));
  write_diagnostic_event(app, "sync_started", Json(nullptr));
  GoogleTasksState& state = get_google_tasks_state(app);
  ARDUN_ASSIGN(LockGuard access, lock_google_access(state));
  // Compared only once the access lock is held, after any waiting. A run requested at generation 4
  // that gets here at generation 5 stops before anything is pushed.
  if (state.account_generation.load() != expected_generation) return err(std::string(kAccountContextChanged));
  if (expectation) ARDUN_TRY(check_account_expectation(app, state, *expectation));
  ARDUN_ASSIGN(sqlite::Connection conn, open_account_cache(app));
  // Taken after both locks, so the reported duration leaves out the time spent waiting for them.
  const auto started = app.platform().clock->monotonic_now();

  RunCounters counters;
  SyncRunResult out;
  std::string error_code = "none";
  bool offline = false;
  Status steps = sync_steps(app, remote, conn, counters);
  if (steps.ok()) {
    out.status = "ok";
    out.message = std::string(kSyncCompletedMessage);
    out.summary.result = "success";
  } else {
    const std::string& text = steps.error();
    // The failing step may have come before sync_steps cleared the bound, which would otherwise
    // outlive the run. If this clearing fails too, the caller gets that error and no snapshot.
    ARDUN_TRY(clear_active_batch_bound(conn));
    const std::string_view code = classify_sync_error(text);
    out.status = std::string(code);
    write_diagnostic_event(app, "sync_failed", Json{{"status", std::string(code)}, {"error", text}});
    out.message = sync_failure_message(code, text);
    out.summary.result = counters.processed > 0 || counters.lists_fetched > 0 ? "partial" : "failure";
    error_code = std::string(classify_error_category(text));
    offline = code == kSyncErrorOffline;
  }

  ARDUN_ASSIGN(out.snapshot, build_cached_snapshot(conn, offline));
  out.snapshot.account_generation = state.account_generation.load();
  ARDUN_ASSIGN(auto folder, resolve_app_data_folder(app));
  ARDUN_ASSIGN(auto counts, read_legacy_quarantine_counts(app, folder));
  out.snapshot.quarantined_operation_count = static_cast<std::int64_t>(counts.quarantined_operations);
  // The steps succeeded but the cache still counts pending changes: status stays "ok" while the
  // summary drops to "partial" and the message says that confirmation is awaited.
  if (out.status == "ok" && out.snapshot.pending_count >= 1) {
    out.summary.result = "partial";
    out.message = std::string(kSyncAwaitingConfirmationMessage);
  }
  out.summary.processed_count = counters.processed;
  out.summary.pending_count = out.snapshot.pending_count;

  const auto elapsed = app.platform().clock->monotonic_now() - started;
  // pending_count is signed; without the clamp a value of -1 would turn into the largest 64-bit
  // number and land in the wrong bucket.
  const std::uint64_t pending = out.snapshot.pending_count > 0 ? static_cast<std::uint64_t>(out.snapshot.pending_count) : 0;
  track_if_captured(app, epoch, "adx_sync_finished",
                    Json{{"trigger", trigger},
                         {"result", out.summary.result},
                         {"error_code", error_code},
                         {"processed_bucket", std::string(count_bucket(counters.processed))},
                         {"pending_bucket", std::string(count_bucket(pending))},
                         {"duration_bucket",
                          std::string(duration_bucket_for(
                              std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed)))}},
                    "background");
  conn.close();
  return out;
}

}  // namespace ardun
