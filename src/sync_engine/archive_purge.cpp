/*
 * Removes completed tasks older than a cutoff from the account store and remembers that cutoff.
 * run_archive_purge validates the day count, takes the account lock, checks the account, opens its
 * store, computes the cutoff from the platform clock and hands it to purge_archived_tasks. The
 * remembered cutoff is what upsert_task_row in cache_rows.cpp reads to keep purged tasks from
 * being cached again.
 */
#include "sync_engine/archive_purge.hpp"

#include <algorithm>
#include <limits>

#include "google_tasks/account_state.hpp"
#include "core/app.hpp"
#include "sync_engine/account_cache.hpp"
#include "sync_engine/cache_rows.hpp"

namespace ardun {

namespace {

constexpr const char* kStoreCutoff =
    "INSERT INTO sync_meta (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value";

// Digit texts (the empty one too) are Unix seconds; anything else goes through
// strftime, whose NULL for an unreadable text keeps the task.
constexpr const char* kDeleteArchived =
    "DELETE FROM tasks WHERE completed = 1 AND completed_at IS NOT NULL AND "
    "(CASE WHEN completed_at NOT GLOB '*[^0-9]*' THEN CAST(completed_at AS INTEGER) "
    "ELSE CAST(strftime('%s', completed_at) AS INTEGER) END) <= ?1";

}  // namespace

OrderedJson archive_purge_result_json(const ArchivePurgeResult& result) {
  OrderedJson out = OrderedJson::object();
  out["deleted_count"] = result.deleted_count;
  out["cutoff"] = result.cutoff;
  return out;
}

Result<std::uint64_t> archive_cutoff_seconds(std::chrono::system_clock::time_point now, std::uint32_t days) {
  using std::chrono::system_clock;
  const auto since_epoch = now.time_since_epoch();
  const auto period = std::chrono::duration_cast<system_clock::duration>(std::chrono::seconds(86400)) *
                      static_cast<system_clock::rep>(days);
  // Tested before subtracting, because going below the clock's minimum would be signed overflow.
  if (since_epoch < system_clock::duration::min() + period) return err(std::string(kArchiveCutoffUnavailableText));
  const auto cutoff = since_epoch - period;
  if (cutoff < system_clock::duration::zero()) return err(std::string(kArchiveCutoffBeforeEpochText));
  // With 7 days (604800 s) and a clock at 700000.9 s, the cutoff is 95200.9 s and the result
  // 95200. A clock at 600000 s would fall below zero and was refused above.
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(cutoff).count());
}

Result<std::uint64_t> purge_archived_tasks(sqlite::Connection& conn, std::uint64_t cutoff) {
  ARDUN_ASSIGN(auto stored_text, read_sync_meta(conn, kArchivePurgedBeforeKey));
  std::uint64_t stored = 0;
  // A stored text that does not parse counts as 0, so the requested cutoff wins and replaces it.
  if (stored_text) stored = parse_purge_cutoff(*stored_text).value_or(0);
  // The cutoff never moves back: with 2000 stored and 1500 requested, 2000 is kept and also used
  // for the delete.
  const std::uint64_t effective = std::max(cutoff, stored);
  {
    // Stored before the delete, so if the delete fails, later upserts already respect the new
    // cutoff.
    ARDUN_ASSIGN(auto store, sqlite::Statement::prepare(conn, kStoreCutoff));
    ARDUN_TRY(store.bind_text(1, kArchivePurgedBeforeKey));
    ARDUN_TRY(store.bind_text(2, std::to_string(effective)));
    ARDUN_TRY(store.run());
  }
  // Completion seconds never exceed the 64-bit signed range, so a larger cutoff covers all.
  const auto bound = effective > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                         ? std::numeric_limits<std::int64_t>::max()
                         : static_cast<std::int64_t>(effective);
  ARDUN_ASSIGN(auto del, sqlite::Statement::prepare(conn, kDeleteArchived));
  ARDUN_TRY(del.bind_int64(1, bound));
  ARDUN_TRY(del.run());
  // Counts the rows of the latest write, so no other statement may run between the delete and this
  // call.
  return static_cast<std::uint64_t>(conn.changes());
}

Result<ArchivePurgeResult> run_archive_purge(App& app, std::uint32_t days, const AccountExpectation& expected) {
  if (days != 30 && days != 7) return err(std::string(kArchiveDaysRefusedText));
  GoogleTasksState& state = get_google_tasks_state(app);
  ARDUN_ASSIGN(auto account_guard, read_account_lock(state));
  ARDUN_ASSIGN(auto checked, check_account_expectation(app, state, expected));
  ARDUN_ASSIGN(auto conn, open_account_cache(app, checked));
  ARDUN_ASSIGN(auto cutoff, archive_cutoff_seconds(app.platform().clock->system_now(), days));
  ARDUN_ASSIGN(auto deleted, purge_archived_tasks(conn, cutoff));
  // Reports the requested cutoff, which can be lower than the one applied when an earlier purge
  // stored a later time.
  return ArchivePurgeResult{deleted, std::to_string(cutoff)};
}

}  // namespace ardun
