/*
 * These tests cover the row-level reads and writes of the account cache, above all
 * upsert_task_row, which skips a completed task whose completion time is at or before the stored
 * purge cutoff. The fixture opens one signed-in store; each test sets the cutoff or seeds rows,
 * calls an operation and checks the table through read_cached_task or plain SQL. The cutoff is a
 * text row in sync_meta, so a good part of the cases concern how that text is parsed. The
 * operations work inside whatever transaction the caller has open.
 */
#include "sync_engine/cache_rows.hpp"

#include <gtest/gtest.h>

#include "cache_fixture.hpp"

using namespace ardun;
using namespace ardun::testing;

namespace {

class CacheRows : public ::testing::Test {
 protected:
  CacheRows() : process_(machine_) {
    machine_.sign_in("rows-owner");
    auto conn = open_account_cache(process_.app());
    EXPECT_TRUE(conn.ok()) << conn.error();
    conn_ = std::move(conn).value();
  }

  // The old row is deleted first, so nullopt leaves no cutoff at all. The value is bound, not
  // pasted into the SQL, so odd text reaches the store unchanged.
  void set_cutoff(const std::optional<std::string>& cutoff) {
    exec_or_fail(conn_, "DELETE FROM sync_meta WHERE key = 'archivePurgedBefore'");
    if (!cutoff) return;
    auto stmt = sqlite::Statement::prepare(conn_, "INSERT INTO sync_meta (key, value) VALUES ('archivePurgedBefore', ?1)");
    ASSERT_TRUE(stmt.ok());
    ASSERT_TRUE(stmt->bind_text(1, *cutoff).ok());
    ASSERT_TRUE(stmt->run().ok());
  }

  // A failed read fails the test and also answers false, so it cannot pass for a cached task.
  bool cached(const std::string& id) {
    auto t = read_cached_task(conn_, id);
    EXPECT_TRUE(t.ok()) << t.error();
    return t.ok() && t->has_value();
  }

  Machine machine_;
  TestProcess process_;
  sqlite::Connection conn_;
};

TaskRecord task(std::string id, std::optional<std::string> parent = std::nullopt) {
  TaskRecord t;
  t.id = std::move(id);
  t.task_list_id = "L1";
  t.title = "title of " + t.id;
  t.status = "needsAction";
  t.parent = std::move(parent);
  return t;
}

TaskRecord completed_task(std::string id, std::optional<std::string> completed_at) {
  TaskRecord t = task(std::move(id));
  t.status = "completed";
  t.completed = true;
  t.completed_at = std::move(completed_at);
  return t;
}

}  // namespace

TEST_F(CacheRows, CompletedTaskAtOrBeforeThePurgeCutoffIsNotWritten) {
  // 2024-05-02T08:00:00Z is 1714636800.
  struct Case {
    std::optional<std::string> cutoff;
    std::optional<std::string> completed_at;
    bool completed;
    bool written;
  };
  // The pairs around 1714636800 show that the cutoff is inclusive: an equal time is skipped, while
  // a cutoff one second lower lets it through. A leading plus is accepted, but a minus, a space,
  // stray letters or a number above 18446744073709551615 mean no cutoff. Even cutoff 0 skips an
  // empty completion time, since 0 is not after 0.
  const std::vector<Case> cases = {
      {"1714636800", "1714636800", true, false},
      {"1714636799", "1714636800", true, true},
      {"1714636800", "2024-05-02T08:00:00.000Z", true, false},
      {"1714636799", "2024-05-02T08:00:00.000Z", true, true},
      {"1714636800", "2024-05-02T09:00:00+01:00", true, false},
      {"99999999999", "not a time", true, true},
      {"1", "", true, false},  // an empty completion time counts as 0
      {"0", "", true, false},
      {"+1714636800", "1714636800", true, false},
      {"-1714636800", "1", true, true},
      {"17146368OO", "1", true, true},
      {"", "1", true, true},
      {"+", "1", true, true},
      {" 1714636800", "1", true, true},
      {"18446744073709551615", "1714636800", true, false},
      {"18446744073709551616", "1", true, true},  // above the u64 range: no cutoff
      {std::nullopt, "1", true, true},
      {"1714636800", std::nullopt, true, true},
      {"1714636800", "1714636800", false, true},  // not completed: always written
  };
  // Every case gets a fresh id, so a row written by an earlier case cannot be taken for this
  // one's.
  int n = 0;
  for (const auto& c : cases) {
    set_cutoff(c.cutoff);
    TaskRecord t = completed_task("case-" + std::to_string(n++), c.completed_at);
    t.completed = c.completed;
    // Skipping is reported as success; only reading the row back shows whether it was written.
    auto s = upsert_task_row(conn_, t);
    ASSERT_TRUE(s.ok()) << t.id << ": " << s.error();
    EXPECT_EQ(cached(t.id), c.written) << "cutoff " << c.cutoff.value_or("<none>") << ", completed_at "
                                       << c.completed_at.value_or("<none>");
  }
}

TEST_F(CacheRows, PurgeOfAnArchivedParentKeepsItsSubtasks) {
  // An active subtask that Google lists before its archived parent must survive.
  set_cutoff("1714636800");
  // The child goes in while its parent is absent, so the store accepts a parent id that matches no
  // row.
  ASSERT_TRUE(upsert_task_row(conn_, task("child", "parent")).ok());
  TaskRecord parent = completed_task("parent", "1714636000");
  ASSERT_TRUE(upsert_task_row(conn_, parent).ok());
  EXPECT_FALSE(cached("parent"));
  EXPECT_TRUE(cached("child"));

  // A cached copy of the archived task itself is removed.
  set_cutoff(std::nullopt);
  // Clearing the cutoff is the only way to get the completed parent cached here. Once the cutoff
  // is back, the same upsert removes that row instead of merely leaving it alone.
  ASSERT_TRUE(upsert_task_row(conn_, parent).ok());
  ASSERT_TRUE(cached("parent"));
  set_cutoff("1714636800");
  ASSERT_TRUE(upsert_task_row(conn_, parent).ok());
  EXPECT_FALSE(cached("parent"));
  EXPECT_TRUE(cached("child"));
}

TEST_F(CacheRows, CompletionBefore1970FailsWithoutWriting) {
  set_cutoff("1714636800");
  // 1960-01-01 is 3653 days before 1970, or -315619200 seconds. A negative time does not fit the
  // unsigned comparison, so the write fails rather than counting as very old.
  auto s = upsert_task_row(conn_, completed_task("old", "1960-01-01T00:00:00Z"));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "Integer -315619200 out of range at index 0");
  EXPECT_FALSE(cached("old"));
}

TEST_F(CacheRows, UnreadableCutoffRowFailsTheWrite) {
  // A TEXT column keeps a blob as a blob, which is not a text value.
  exec_or_fail(conn_, "INSERT INTO sync_meta (key, value) VALUES ('archivePurgedBefore', x'31')");
  auto s = upsert_task_row(conn_, completed_task("c", "1"));
  // An unreadable cutoff is an error, unlike unparsable text, which is treated as no cutoff.
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().find("Invalid column type Blob"), std::string::npos) << s.error();
  EXPECT_FALSE(cached("c"));
  // A task that is not completed never reads the cutoff.
  EXPECT_TRUE(upsert_task_row(conn_, task("open")).ok());
}

TEST_F(CacheRows, WritingAnExistingIdReplacesEveryColumnButIdAndOwner) {
  TaskRecord first = task("t1", "p1");
  first.notes = "n";
  first.due = "2024-01-01T00:00:00.000Z";
  first.position = "0001";
  ASSERT_TRUE(upsert_task_row(conn_, first).ok());
  // Both times are set to old, unequal values so that the second write can be seen to replace
  // them.
  exec_or_fail(conn_, "UPDATE tasks SET updated_at = '1', last_synced_at = '2' WHERE id = 't1'");

  TaskRecord second = completed_task("t1", "2024-05-02T08:00:00.000Z");
  second.task_list_id = "L2";
  second.title = "new \"title\"\n";
  ASSERT_TRUE(upsert_task_row(conn_, second).ok());

  auto back = read_cached_task(conn_, "t1");
  ASSERT_TRUE(back.ok() && back->has_value());
  // Notes, due, position and parent are unset in the second record, so equality also proves that
  // the first record's values were cleared and not merged.
  EXPECT_EQ(**back, second);
  EXPECT_EQ(single_value(conn_, "SELECT raw_json FROM tasks WHERE id = 't1'"), serialize_task_record(second));
  EXPECT_EQ(single_value(conn_, "SELECT completed FROM tasks WHERE id = 't1'"), "1");
  // UNION ALL keeps duplicates. A plain UNION would merge the two equal times into one row and
  // break the size check.
  auto times = column_values(conn_, "SELECT updated_at FROM tasks UNION ALL SELECT last_synced_at FROM tasks");
  ASSERT_EQ(times.size(), 2u);
  EXPECT_EQ(times[0], times[1]);
  EXPECT_NE(times[0], "1");
  // The owner is not part of TaskRecord; it must still be the signed-in account after the
  // overwrite.
  EXPECT_EQ(single_value(conn_, "SELECT google_data_sub FROM tasks"), "rows-owner");
  EXPECT_EQ(single_value(conn_, "SELECT COUNT(*) FROM tasks"), "1");
}

TEST_F(CacheRows, ReadCachedTaskMapsStoredValues) {
  // raw_json is an empty object in all three rows, so what the reads return must come from the
  // columns.
  exec_or_fail(conn_, R"sql(
    INSERT INTO tasks (id, task_list_id, title, status, completed, raw_json, updated_at)
      VALUES ('two', 'L1', 't', 'completed', 2, '{}', '1'),
             ('one', 'L1', 't', 'completed', 1, '{}', '1'),
             ('text', 'L1', 't', 'completed', 'yes', '{}', '1');
  )sql");
  auto two = read_cached_task(conn_, "two");
  ASSERT_TRUE(two.ok() && two->has_value());
  // Only 1 reads as completed; 2 does not, which matches the purge leaving such rows alone. Text
  // in that column is an error, not false.
  EXPECT_FALSE((*two)->completed);
  EXPECT_FALSE((*two)->notes.has_value());
  EXPECT_FALSE((*two)->completed_at.has_value());
  EXPECT_TRUE((*read_cached_task(conn_, "one"))->completed);
  auto text = read_cached_task(conn_, "text");
  ASSERT_FALSE(text.ok());
  EXPECT_NE(text.error().find("Invalid column type Text at index: 8, name: completed"), std::string::npos)
      << text.error();
  auto missing = read_cached_task(conn_, "missing");
  // An unknown id is a success holding no value, so callers must check both layers.
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->has_value());
}

TEST_F(CacheRows, DeleteCachedTaskTreeRemovesOneLevelOfSubtasks) {
  for (const auto& t : {task("root"), task("child-a", "root"), task("child-b", "root"), task("grandchild", "child-a"),
                        task("other")})
    ASSERT_TRUE(upsert_task_row(conn_, t).ok());
  ASSERT_TRUE(delete_cached_task_tree(conn_, "root").ok());
  // The grandchild stays although its parent child-a is gone: the delete matches the id and its
  // direct children and does not recurse.
  EXPECT_EQ(column_values(conn_, "SELECT id FROM tasks ORDER BY id"),
            (std::vector<std::string>{"grandchild", "other"}));
  EXPECT_TRUE(delete_cached_task_tree(conn_, "no-such-task").ok());
}

TEST_F(CacheRows, SyncMetaReadWriteAndClear) {
  EXPECT_FALSE(read_sync_meta(conn_, "lastSyncedAt").value().has_value());
  ASSERT_TRUE(write_last_synced_at(conn_, "100").ok());
  // The second write replaces the first value under the same key and does not fail as a duplicate.
  ASSERT_TRUE(write_last_synced_at(conn_, "200").ok());
  EXPECT_EQ(read_sync_meta(conn_, "lastSyncedAt").value(), std::optional<std::string>("200"));
  EXPECT_FALSE(read_sync_meta(conn_, "lastsyncedat").value().has_value());  // keys are case-sensitive

  EXPECT_TRUE(clear_active_batch_bound(conn_).ok());  // no row is fine
  exec_or_fail(conn_, "INSERT INTO sync_meta (key, value) VALUES ('activeSyncBatchMaxId', '7')");
  ASSERT_TRUE(clear_active_batch_bound(conn_).ok());
  EXPECT_FALSE(read_sync_meta(conn_, "activeSyncBatchMaxId").value().has_value());
  // The one row left is lastSyncedAt, so clearing the batch bound touched nothing else.
  EXPECT_EQ(single_value(conn_, "SELECT COUNT(*) FROM sync_meta"), "1");

  exec_or_fail(conn_, "INSERT INTO sync_meta (key, value) VALUES ('blob', x'00')");
  EXPECT_FALSE(read_sync_meta(conn_, "blob").ok());
}

TEST_F(CacheRows, RowOperationsLeaveTheCallersTransactionToTheCaller) {
  {
    // The row operations must not commit by themselves. If either did, its row would survive when
    // tx is dropped uncommitted and rolls back.
    auto tx = sqlite::Transaction::begin(conn_, sqlite::Transaction::Kind::Immediate);
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(upsert_task_row(conn_, task("rolled-back")).ok());
    ASSERT_TRUE(write_last_synced_at(conn_, "5").ok());
    // Dropped without commit.
  }
  EXPECT_FALSE(cached("rolled-back"));
  EXPECT_FALSE(read_sync_meta(conn_, "lastSyncedAt").value().has_value());
  // The connection still works after the rollback, and the schema version is the same.
  EXPECT_EQ(read_user_version(conn_).value(), 2);
}
