/*
 * These tests drive run_archive_purge, which deletes completed tasks from one account's cache once
 * they finished at or before a cutoff 7 or 30 days back. The fixture signs in an account, fixes
 * the clock and opens the store; tests then seed rows through raw SQL, run the purge and read back
 * the task ids and the stored cutoff. That stored cutoff is shared state: a later purge takes the
 * greater of it and its own, and upsert_task_row checks it too. Refusals come back as error text,
 * so many cases compare exact strings.
 */
#include "sync_engine/archive_purge.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "sync_engine/cache_rows.hpp"
#include "store_rows_fixture.hpp"

using namespace ardun;
using namespace ardun::testing;
using std::chrono::seconds;
using std::chrono::system_clock;

namespace {

constexpr std::int64_t kNow = 1'700'000'000;
constexpr std::int64_t kCutoff7 = kNow - 7 * 86400;

class Purge : public ::testing::Test {
 protected:
  Purge() {
    machine_.sign_in("sub-1");
    // Half a second past kNow: the cutoff is rounded down.
    machine_.clock.set_system_now(system_clock::time_point(seconds(kNow)) + std::chrono::milliseconds(500));
    auto conn = open_account_cache(process_.app());
    EXPECT_TRUE(conn.ok()) << conn.error();
    conn_ = std::move(conn).value();
  }

  AccountExpectation expected() const { return {"sub-1", 0}; }

  // The last two arguments are pasted in as SQL, so text needs its own quotes and NULL is passed
  // bare. Writing the row directly skips the cutoff check in upsert_task_row and lets completed
  // hold values other than 0 and 1.
  void add_task(const std::string& id, int completed, const std::string& completed_at_sql,
                const std::string& parent_sql = "NULL") {
    exec_or_fail(conn_, "INSERT INTO tasks (id, task_list_id, title, status, parent, completed, completed_at, raw_json, "
                        "updated_at) VALUES ('" + id + "', 'L1', 'T', 'completed', " + parent_sql + ", " +
                            std::to_string(completed) + ", " + completed_at_sql + ", '{}', '1')");
  }

  std::vector<std::string> task_ids() { return column_values(conn_, "SELECT id FROM tasks ORDER BY id"); }
  std::optional<std::string> stored_cutoff() { return read_sync_meta(conn_, kArchivePurgedBeforeKey).value(); }

  // Declaration order matters: process_ is built from machine_, and on teardown conn_ goes first,
  // then the process, then the machine whose folders and clock they use.
  Machine machine_;
  TestProcess process_{machine_};
  sqlite::Connection conn_;
};

}  // namespace

TEST(ArchiveCutoff, WholeSecondsBeforeNowOrTheTwoFailures) {
  const auto at = [](std::int64_t s) { return system_clock::time_point(seconds(s)); };
  // Fractions are dropped before the days are taken off: 1700000000.999999999 less 30 days
  // (2592000 s) gives 1697408000.
  EXPECT_EQ(archive_cutoff_seconds(at(kNow) + std::chrono::nanoseconds(999'999'999), 30).value(),
            static_cast<std::uint64_t>(kNow - 30 * 86400));
  // Exactly seven days after 1970 gives cutoff 0, which is a valid result. One second less would
  // be negative, and that is an error, not a clamp to 0.
  EXPECT_EQ(archive_cutoff_seconds(at(7 * 86400), 7).value(), 0u);
  EXPECT_EQ(archive_cutoff_seconds(at(7 * 86400 - 1), 7).error(), "second time provided was later than self");
  EXPECT_EQ(archive_cutoff_seconds(system_clock::time_point::min(), 7).error(),
            "Could not calculate archive cleanup cutoff");
}

TEST_F(Purge, OnlySevenOrThirtyDaysBeforeAnythingElse) {
  for (std::uint32_t days : {0u, 1u, 14u, 31u, 4294967295u}) {
    Machine nobody;  // no account signed in: the days are refused first
    TestProcess p(nobody);
    EXPECT_EQ(run_archive_purge(p.app(), days, expected()).error(), "Archive cleanup only supports 7 or 30 days");
  }
}

TEST_F(Purge, ExpectationMustMatchTheSignedInAccount) {
  add_task("old", 1, "'1'");
  // Either field differing is enough to refuse, and so is having no account signed in.
  EXPECT_EQ(run_archive_purge(process_.app(), 7, {"sub-2", 0}).error(), "ACCOUNT_CONTEXT_CHANGED");
  EXPECT_EQ(run_archive_purge(process_.app(), 7, {"sub-1", 1}).error(), "ACCOUNT_CONTEXT_CHANGED");
  Machine nobody;
  TestProcess p(nobody);
  EXPECT_EQ(run_archive_purge(p.app(), 7, expected()).error(), "ACCOUNT_CONTEXT_CHANGED");
  // A refused purge leaves no trace: the old task stays and no cutoff row is written.
  EXPECT_EQ(task_ids(), (std::vector<std::string>{"old"}));
  EXPECT_EQ(stored_cutoff(), std::nullopt);
}

// Each id names its case. Five rows go: a, e and f sit exactly on the cutoff in three notations, h
// has an empty time that counts as 0, and j is long past. A missing time or an unreadable word
// keeps the row, as does a completed value other than 1.
TEST_F(Purge, DeletesCompletedTasksAtOrBeforeTheCutoff) {
  const std::string at = std::to_string(kCutoff7);
  add_task("a_digits_at_cutoff", 1, "'" + at + "'");
  add_task("b_digits_after", 1, "'" + std::to_string(kCutoff7 + 1) + "'");
  add_task("c_no_completion_time", 1, "NULL");
  add_task("d_not_completed", 0, "'1'");
  add_task("e_utc_at_cutoff", 1, "'2023-11-07T22:13:20Z'");
  add_task("f_offset_at_cutoff", 1, "'2023-11-08T06:13:20+08:00'");
  add_task("g_utc_after", 1, "'2023-11-07T22:13:21.000Z'");
  add_task("h_empty", 1, "''");
  add_task("i_word", 1, "'yesterday'");
  add_task("j_parent", 1, "'1'");
  // Subtasks are judged on their own. The open one and the one finished 60 seconds after the
  // cutoff both outlive their deleted parent, and the open one still names j_parent afterwards.
  add_task("k_open_subtask", 0, "NULL", "'j_parent'");
  add_task("l_done_subtask_after", 1, "'" + std::to_string(kCutoff7 + 60) + "'", "'j_parent'");
  add_task("m_completed_is_2", 2, "'1'");
  insert_queue_row(conn_, QueueRowSeed{.task_id = "'a_digits_at_cutoff'"});
  exec_or_fail(conn_, "INSERT INTO task_lists (id, title, raw_json, updated_at) VALUES ('L1', 'l', '{}', '1')");
  ASSERT_EQ(kCutoff7, 1699395200);  // 2023-11-07T22:13:20Z

  auto result = run_archive_purge(process_.app(), 7, expected());
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(to_json_text(archive_purge_result_json(*result)), R"({"deleted_count":5,"cutoff":"1699395200"})");
  EXPECT_EQ(task_ids(), (std::vector<std::string>{"b_digits_after", "c_no_completion_time", "d_not_completed",
                                                  "g_utc_after", "i_word", "k_open_subtask", "l_done_subtask_after",
                                                  "m_completed_is_2"}));
  EXPECT_EQ(single_value(conn_, "SELECT parent FROM tasks WHERE id = 'k_open_subtask'"), "j_parent");
  EXPECT_EQ(stored_cutoff(), std::optional<std::string>("1699395200"));
  // Local only: the queue and the lists are as they were.
  EXPECT_EQ(single_value(conn_, "SELECT COUNT(*) FROM pending_queue"), "1");
  EXPECT_EQ(single_value(conn_, "SELECT COUNT(*) FROM task_lists"), "1");
}

TEST_F(Purge, StoredCutoffOnlyMovesForward) {
  struct Case {
    std::optional<std::string> stored;
    std::uint32_t days;
    std::string stored_after;
    std::vector<std::string> left;
  };
  // With 100 added, this is 1699395300. It falls between y_between (cutoff + 50) and z_after_later
  // (cutoff + 101), so whether y survives shows which cutoff was applied.
  const std::string later = std::to_string(kCutoff7 + 100);
  const Case cases[] = {
      // A later cutoff of an earlier purge is kept and deletes; the reply names the requested one.
      {later, 30, later, {"z_after_later"}},
      {"+" + later, 7, later, {"z_after_later"}},
      // Anything that is not a plain number counts as 0.
      {"not a number", 7, std::to_string(kCutoff7), {"y_between", "z_after_later"}},
      {"-5", 7, std::to_string(kCutoff7), {"y_between", "z_after_later"}},
      {"", 7, std::to_string(kCutoff7), {"y_between", "z_after_later"}},
      {"99999999999999999999", 7, std::to_string(kCutoff7), {"y_between", "z_after_later"}},
      // The largest stored value still deletes everything completed.
      {"18446744073709551615", 7, "18446744073709551615", {}},
      {std::nullopt, 30, std::to_string(kNow - 30 * 86400), {"y_between", "z_after_later"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.value_or("<none>"));
    // The cases share one store, so both tables are emptied; otherwise the cutoff of one round
    // would carry into the next.
    exec_or_fail(conn_, "DELETE FROM tasks; DELETE FROM sync_meta;");
    if (c.stored)
      exec_or_fail(conn_, "INSERT INTO sync_meta (key, value) VALUES ('archivePurgedBefore', '" + *c.stored + "')");
    add_task("y_between", 1, "'" + std::to_string(kCutoff7 + 50) + "'");
    add_task("z_after_later", 1, "'" + std::to_string(kCutoff7 + 101) + "'");
    add_task("x_old", 1, "'" + std::to_string(kNow - 31 * 86400) + "'");
    auto result = run_archive_purge(process_.app(), c.days, expected());
    ASSERT_TRUE(result.ok()) << result.error();
    // The reply holds the requested cutoff even when a later stored one did the deleting. In the
    // first case it says 1697408000 while rows up to 1699395300 are gone.
    EXPECT_EQ(result->cutoff, std::to_string(kNow - static_cast<std::int64_t>(c.days) * 86400));
    // Three tasks are seeded per round, so the count must equal those no longer present.
    EXPECT_EQ(result->deleted_count, 3 - c.left.size());
    EXPECT_EQ(stored_cutoff(), std::optional<std::string>(c.stored_after));
    EXPECT_EQ(task_ids(), c.left);
  }
}

TEST_F(Purge, NothingToDeleteStillRecordsTheCutoff) {
  auto result = run_archive_purge(process_.app(), 30, expected());
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->deleted_count, 0u);
  EXPECT_EQ(stored_cutoff(), std::optional<std::string>(std::to_string(kNow - 30 * 86400)));
}

TEST_F(Purge, FailedDeletionKeepsTheNewCutoffAndEveryTask) {
  add_task("old", 1, "'1'");
  // The trigger makes the delete itself fail. The new cutoff is still stored afterwards, so the
  // two steps do not roll back together, and upsert_task_row will already apply that cutoff.
  exec_or_fail(conn_, "CREATE TRIGGER no_delete BEFORE DELETE ON tasks BEGIN SELECT RAISE(ABORT, 'NO_DELETE'); END;");
  EXPECT_EQ(run_archive_purge(process_.app(), 7, expected()).error(), "NO_DELETE");
  EXPECT_EQ(task_ids(), (std::vector<std::string>{"old"}));
  EXPECT_EQ(stored_cutoff(), std::optional<std::string>(std::to_string(kCutoff7)));
}

// The purge runs on an empty store just to record 2023-11-07T22:13:20Z. Both upserts then succeed,
// but r1, completed on 1 November, is skipped without an error, while r2, a week past the cutoff,
// is written.
TEST_F(Purge, LaterSyncDoesNotBringPurgedTasksBack) {
  ASSERT_TRUE(run_archive_purge(process_.app(), 7, expected()).ok());
  TaskRecord old;
  old.id = "r1";
  old.task_list_id = "L1";
  old.title = "Done";
  old.status = "completed";
  old.completed = true;
  old.completed_at = "2023-11-01T00:00:00.000Z";
  TaskRecord recent = old;
  recent.id = "r2";
  recent.completed_at = "2023-11-14T00:00:00.000Z";
  ASSERT_TRUE(upsert_task_row(conn_, old).ok());
  ASSERT_TRUE(upsert_task_row(conn_, recent).ok());
  EXPECT_EQ(task_ids(), (std::vector<std::string>{"r2"}));
}

TEST_F(Purge, PoisonedAccountLockAnswersItsText) {
  try {
    // The exception unwinds while the guard is held, which poisons the lock. The purge must turn
    // that into an error result instead of throwing or running.
    auto g = process_.google().account_lock.lock();
    throw std::runtime_error("fails inside");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(run_archive_purge(process_.app(), 7, expected()).error(), "poisoned lock: another task failed inside");
}
