/*
 * Checks the snapshot that a signed-in account reads from its local store: counters, task lists
 * and tasks, and the JSON reply made from them. Tests write rows through one connection, then run
 * `cached_snapshot_job`, which reads the same store through the app, or call
 * `build_cached_snapshot` on the connection itself. The reply can also be written directly as
 * text, and `snapshot_text` holds that path to the same bytes as the JSON tree. The
 * `SnapshotAccount` cases set up their own machine to reach the errors that are answered before
 * any rows are read.
 */
#include "sync_engine/cached_snapshot.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "sync_engine/cache_rows.hpp"
#include "sync_engine/legacy_quarantine.hpp"
#include "store_rows_fixture.hpp"

using namespace ardun;
using namespace ardun::testing;

namespace {

class Snapshot : public ::testing::Test {
 protected:
  // The body runs after both members exist, so the process is built while the machine is still
  // signed out. The account is therefore looked up when a job is called, not when the app is made.
  Snapshot() { machine_.sign_in("sub-1"); }

  sqlite::Connection store() {
    // Opening through the app creates the current tables, so a test can insert rows straight away.
    auto conn = open_account_cache(process_.app());
    EXPECT_TRUE(conn.ok()) << conn.error();
    return std::move(conn).value();
  }

  // The reply text, checked against the text of the snapshot record's tree; the record
  // written as text gives the same bytes.
  std::string snapshot_text() {
    // The two jobs read the store separately, so no rows may change between the calls or the texts
    // would differ for the wrong reason.
    auto s = cached_snapshot_job(process_.app());
    EXPECT_TRUE(s.ok()) << s.error();
    auto text = cached_snapshot_text_job(process_.app());
    EXPECT_TRUE(text.ok()) << text.error();
    // Neither result can be dereferenced after a failure. The empty text then also fails the
    // caller's own comparison.
    if (!s.ok() || !text.ok()) return "";
    const std::string tree = to_json_text(serialize_sync_snapshot(*s));
    EXPECT_EQ(std::string(text->begin(), text->end()), tree);
    JsonTextBytes record;
    JsonTextWriter w(record);
    write_sync_snapshot_text(w, *s);
    EXPECT_EQ(std::string(record.begin(), record.end()), tree);
    return tree;
  }

  // `process_` is built from `machine_`, so the machine has to be declared first; it is then also
  // destroyed last.
  Machine machine_;
  TestProcess process_{machine_};
};

}  // namespace

TEST_F(Snapshot, NewAccountHasNothingCached) {
  // The generation comes from the process's Google state and not from the store, which is why 7
  // shows up in a reply where everything stored is still empty.
  process_.google().account_generation = 7;
  EXPECT_EQ(snapshot_text(),
            R"({"mutation_sequence":0,"google_data_sub":"sub-1","account_generation":7,)"
            R"("quarantined_operation_count":0,"reconciliation_count":0,"task_lists":[],"tasks":[],)"
            R"("last_synced_at":null,"pending_count":0,"offline":false})");
}

TEST_F(Snapshot, ListsTasksAndCountersFromTheStore) {
  auto conn = store();
  // The rows go in out of order on purpose: lists as b, A, c and tasks as t3, t2, t1, t4. A read
  // that merely followed insertion would fail the comparisons below.
  exec_or_fail(conn, R"sql(
    INSERT INTO task_lists (id, title, raw_json, updated_at) VALUES
      ('Lb', 'b', '{}', '1'), ('LA', 'A', '{}', '1'), ('Lc', 'c', '{}', '1');
    INSERT INTO tasks (id, task_list_id, title, notes, due, status, parent, position, completed, completed_at,
                       raw_json, updated_at) VALUES
      ('t3', 'L2', 'Three', NULL, NULL, 'needsAction', NULL, '00002', 0, NULL, '{}', '5'),
      ('t2', 'L1', 'Two', 'n', '2024-05-01T00:00:00.000Z', 'completed', 'p', '00001', 2, '1700000000', '{}', '9'),
      ('t1', 'L1', 'One', NULL, NULL, 'needsAction', NULL, NULL, 0, NULL, '{}', '8'),
      ('t4', 'L1', 'Four', NULL, NULL, 'completed', NULL, '00001', 1, '2024-01-01T00:00:00Z', '{}', '3');
    INSERT INTO sync_meta (key, value) VALUES ('lastSyncedAt', '1700000100');
  )sql");
  // Nine rows take the ids 1 to 9, which gives the mutation sequence 9. Two of them are completed,
  // leaving 9 - 2 = 7 pending, and the two in reconciliation are counted both there and in their
  // own counter.
  insert_queue_rows(conn, {"waiting", "syncing", "confirming", "failed", "reconciliation", "reconciliation",
                           "completed", "completed", "paused"});
  SyncSnapshot s = cached_snapshot_job(process_.app()).value();
  EXPECT_EQ(s.mutation_sequence, 9);
  EXPECT_EQ(s.pending_count, 7);  // every row that is not completed, an unknown state too
  EXPECT_EQ(s.reconciliation_count, 2);
  EXPECT_EQ(s.last_synced_at, std::optional<std::string>("1700000100"));
  EXPECT_EQ(to_json_text(task_list_records_json(s.task_lists)),
            R"([{"id":"LA","title":"A"},{"id":"Lb","title":"b"},{"id":"Lc","title":"c"}])");
  // By list, then position with none first, then updated_at; completed only for exactly 1.
  EXPECT_EQ(to_json_text(task_records_json(s.tasks)),
            R"([{"id":"t1","task_list_id":"L1","title":"One","notes":null,"due":null,"status":"needsAction",)"
            R"("parent":null,"position":null,"completed":false,"completed_at":null},)"
            R"({"id":"t4","task_list_id":"L1","title":"Four","notes":null,"due":null,"status":"completed",)"
            R"("parent":null,"position":"00001","completed":true,"completed_at":"2024-01-01T00:00:00Z"},)"
            R"({"id":"t2","task_list_id":"L1","title":"Two","notes":"n","due":"2024-05-01T00:00:00.000Z",)"
            R"("status":"completed","parent":"p","position":"00001","completed":false,"completed_at":"1700000000"},)"
            R"({"id":"t3","task_list_id":"L2","title":"Three","notes":null,"due":null,"status":"needsAction",)"
            R"("parent":null,"position":"00002","completed":false,"completed_at":null}])");
  EXPECT_FALSE(s.offline);
  // The moving form writes the same reply.
  const std::string copied = to_json_text(serialize_sync_snapshot(s));
  EXPECT_NE(copied.find(serialize_task_records(s.tasks)), std::string::npos);
  // This has to be the last use of `s`, since its members may be emptied by the move.
  EXPECT_EQ(to_json_text(serialize_sync_snapshot(std::move(s))), copied);
}

TEST_F(Snapshot, SequenceKeepsTheLargestIdAfterTheQueueEmptied) {
  auto conn = store();
  insert_queue_rows(conn, {"completed", "completed", "waiting"});
  // Rows 1 and 2 remain, so the largest id still in the table is 2 while the expected sequence is
  // 3. The number has to come from what AUTOINCREMENT remembers; taken from the remaining rows it
  // would run backwards after a cleanup.
  exec_or_fail(conn, "UPDATE pending_queue SET sync_status = 'completed'; DELETE FROM pending_queue WHERE id = 3;");
  SyncSnapshot s = cached_snapshot_job(process_.app()).value();
  EXPECT_EQ(s.mutation_sequence, 3);
  EXPECT_EQ(s.pending_count, 0);
}

TEST_F(Snapshot, CallerFlagOnlySetsOffline) {
  auto conn = store();
  EXPECT_TRUE(build_cached_snapshot(conn, true).value().offline);
  EXPECT_FALSE(build_cached_snapshot(conn, false).value().offline);
  // The command itself never reports offline.
  EXPECT_FALSE(cached_snapshot_job(process_.app()).value().offline);
}

TEST_F(Snapshot, MissingOwnerRowIsNull) {
  auto conn = store();
  exec_or_fail(conn, "DELETE FROM account_context");
  auto s = build_cached_snapshot(conn, false);
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s->google_data_sub, std::nullopt);
  // The member stays in the reply with the value null; it is not left out.
  EXPECT_NE(to_json_text(serialize_sync_snapshot(*s)).find(R"("google_data_sub":null)"), std::string::npos);
}

TEST_F(Snapshot, QuarantinedOperationsOfTheOldDatabaseAreCounted) {
  std::filesystem::create_directories(machine_.data_folder());
  {
    // The block closes this connection before the job opens the old file itself.
    auto old = open_raw(legacy_cache_path(machine_.data_folder()));
    exec_or_fail(old, R"sql(
      CREATE TABLE pending_queue (id INTEGER PRIMARY KEY AUTOINCREMENT, operation TEXT NOT NULL,
        task_list_id TEXT NOT NULL, payload_json TEXT NOT NULL, created_at TEXT NOT NULL,
        sync_status TEXT NOT NULL DEFAULT 'waiting');
      INSERT INTO pending_queue (operation, task_list_id, payload_json, created_at, sync_status) VALUES
        ('create_task', 'L1', '{}', '1', 'waiting'), ('update_task', 'L1', '{}', '2', 'failed'),
        ('delete_task', 'L1', '{}', '3', 'completed');
    )sql");
  }
  // Three operations were stored and the completed one is not counted, which leaves waiting and
  // failed.
  EXPECT_EQ(cached_snapshot_job(process_.app()).value().quarantined_operation_count, 2);
}

TEST_F(Snapshot, UnexpectedColumnTypeEndsTheRead) {
  auto conn = store();
  // X'41' is a blob holding the letter A. SQLite does not convert blobs to fit a TEXT column, so
  // the wrong type really reaches the reader, and one such row fails the whole snapshot. The index
  // in the message counts from zero: id, task_list_id, title.
  exec_or_fail(conn, "INSERT INTO tasks (id, task_list_id, title, status, completed, raw_json, updated_at) "
                     "VALUES ('t1', 'L1', X'41', 'needsAction', 0, '{}', '1')");
  auto s = cached_snapshot_job(process_.app());
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "Invalid column type Blob at index: 2, name: title (expected Text)");
}

TEST(SnapshotAccount, WithoutAVerifiedAccountTheConnectionErrorIsTheAnswer) {
  Machine machine;
  {
    TestProcess process(machine);
    EXPECT_EQ(cached_snapshot_job(process.app()).error(), "GOOGLE_ACCOUNT_NOT_CONNECTED");
  }
  // A refresh token without a verified profile: the profile repair's failure is the
  // answer, and nothing is opened. Google is a closed loopback port here.
  auto legacy = machine.data_folder() / "google_auth_state.json";
  ASSERT_TRUE(store_account_credentials(&machine.credentials, legacy, "sub-1", "refresh-1").ok());
  // Signing in with no sub leaves the credentials stored above without a verified profile, which
  // is the state that asks for a repair.
  machine.sign_in(std::nullopt);
  AppConfig config;
  config.google = GoogleEndpoints::under("http://127.0.0.1:1");
  config.builtin_client_id = "client-id";
  config.builtin_client_secret = "client-secret";
  App app(machine.platform(), config, 1);
  // `TestProcess` is not used here because the app needs its own endpoints, so the state it works
  // with has to be registered by hand.
  app.manage(std::make_shared<GoogleTasksState>());
  auto s = cached_snapshot_job(app);
  ASSERT_FALSE(s.ok());
  EXPECT_FALSE(s.error().empty()) << s.error();
  // The stored refresh token must not leak into a text that is shown to the user.
  EXPECT_EQ(s.error().find("refresh-1"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(machine.data_folder() / "accounts"));
}

TEST(SnapshotAccount, PoisonedAccountLockAnswersItsText) {
  Machine machine;
  machine.sign_in("sub-1");
  TestProcess process(machine);
  try {
    // The exception leaves the block while the guard is held, and unwinding releases it. That
    // marks the lock as poisoned, and later calls get an error instead of waiting.
    auto g = process.google().account_lock.lock();
    throw std::runtime_error("fails inside");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(cached_snapshot_job(process.app()).error(), "poisoned lock: another task failed inside");
}

// Texts that need escapes or replacement come out of the direct writer as the tree's
// serialiser writes them, and a row the reader refuses fails both the same way.
TEST_F(Snapshot, TheReplyTextIsTheTreesTextForAwkwardRows) {
  auto conn = store();
  // Besides plain escapes, the list has UTF-8 that is cut short, starts with a continuation byte,
  // is overlong, encodes the surrogate U+D800 or lies above U+10FFFF at U+110000. The text with a
  // NUL gives its length, 3 + 1 + 6 = 10, since a C string would end at the NUL.
  const std::vector<std::string> titles = {
      "plain", "quote \" and back\\slash", "tab\tnew\nline\x01\x1f\x7f", "\xe2\x80\xa8 line sep", "é 中 🙂",
      "cut \xe4\xb8", "lone \x80 byte", "overlong \xc0\x80", "surrogate \xed\xa0\x80", "above \xf4\x90\x80\x80",
      "\xff\xfe", std::string("nul\0inside", 10), "",
  };
  for (std::size_t i = 0; i < titles.size(); ++i) {
    auto stmt = sqlite::Statement::prepare(
        conn, "INSERT INTO tasks (id, task_list_id, title, notes, due, status, parent, position, completed, "
              "completed_at, raw_json, updated_at) VALUES (?1, 'L1', ?2, ?2, NULL, 'needsAction', ?2, ?1, ?3, ?2, "
              "'{}', '1')");
    ASSERT_TRUE(stmt.ok()) << stmt.error();
    // The ids run from t100 to t112 and are also used as positions. Equal length makes their text
    // order the same as the order of insertion.
    ASSERT_TRUE(stmt->bind_text(1, "t" + std::to_string(100 + i)).ok());
    ASSERT_TRUE(stmt->bind_text(2, titles[i]).ok());
    // The values cycle through 0, 1 and 2, so the rows cover false, true and a number that is not
    // exactly 1.
    ASSERT_TRUE(stmt->bind_int64(3, static_cast<std::int64_t>(i % 3)).ok());
    ASSERT_TRUE(stmt->run().ok());
  }
  exec_or_fail(conn, "INSERT INTO task_lists (id, title, raw_json, updated_at) VALUES ('L1', 'in\"box\x01', '{}', '1')");
  const std::string text = snapshot_text();
  EXPECT_NE(text.find(R"(quote \" and back\\slash)"), std::string::npos) << text;
  // These three bytes are U+FFFD, the replacement character, in UTF-8.
  EXPECT_NE(text.find("\xef\xbf\xbd"), std::string::npos) << "broken UTF-8 is replaced";

  exec_or_fail(conn, "UPDATE tasks SET title = x'41' WHERE id = 't100'");
  auto tree = cached_snapshot_job(process_.app());
  auto direct = cached_snapshot_text_job(process_.app());
  ASSERT_FALSE(tree.ok());
  ASSERT_FALSE(direct.ok());
  EXPECT_EQ(direct.error(), tree.error());
}

// The tasks come in snapshot order from the covering index, without sorting the table;
// tasks that tie on list, position and time come in the order they were written, in
// runs at the start, the middle and the end, with and without a position.
TEST_F(Snapshot, TasksAreReadInOrderWithoutASort) {
  auto conn = store();
  // The ids in a tie run against the alphabet, as in local-z, local-a, local-m, so sorting by id
  // would be noticed. 'Eleventh' comes from the second insert and still belongs to the L1 run at
  // '001', after 'Sixth' and before 'Seventh' at '002'.
  exec_or_fail(conn, R"sql(
    INSERT INTO tasks (id, task_list_id, title, status, position, completed, raw_json, updated_at) VALUES
      ('local-z', 'L1', 'First', 'needsAction', NULL, 0, '{}', '7'),
      ('local-a', 'L1', 'Second', 'needsAction', NULL, 0, '{}', '7'),
      ('local-m', 'L1', 'Third', 'needsAction', NULL, 0, '{}', '7'),
      ('b', 'L1', 'Fourth', 'needsAction', NULL, 0, '{}', '8'),
      ('y', 'L1', 'Fifth', 'needsAction', '001', 0, '{}', '7'),
      ('x', 'L1', 'Sixth', 'needsAction', '001', 0, '{}', '7'),
      ('c', 'L1', 'Seventh', 'needsAction', '002', 0, '{}', '7'),
      ('w', 'L2', 'Eighth', 'needsAction', '001', 0, '{}', '7'),
      ('v', 'L2', 'Ninth', 'needsAction', '001', 0, '{}', '7'),
      ('u', 'L2', 'Tenth', 'needsAction', '001', 0, '{}', '7');
    INSERT INTO tasks (id, task_list_id, title, status, position, completed, raw_json, updated_at) VALUES
      ('a', 'L1', 'Eleventh', 'needsAction', '001', 0, '{}', '7'),
      ('t', 'L2', 'Twelfth', 'needsAction', '001', 0, '{}', '7');
  )sql");
  const std::string text = snapshot_text();
  const std::vector<std::string> order = {"First", "Second", "Third", "Fourth", "Fifth", "Sixth",
                                          "Eleventh", "Seventh", "Eighth", "Ninth", "Tenth", "Twelfth"};
  for (std::size_t i = 1; i < order.size(); ++i)
    EXPECT_LT(text.find('"' + order[i - 1] + '"'), text.find('"' + order[i] + '"')) << order[i] << "\n" << text;

  // The plan is asked for the very statement text the snapshot uses, so a change to that query or
  // to the index shows here even if the rows still come out right.
  auto plan = sqlite::Statement::prepare(conn, std::string("EXPLAIN QUERY PLAN ") + kSnapshotTaskRows);
  ASSERT_TRUE(plan.ok()) << plan.error();
  std::string details;
  while (*plan->step()) details += *plan->column_text(3) + "; ";
  // Column 3 of the plan is its readable detail. A covering index answers the query without
  // visiting the table, and a TEMP B-TREE entry would mean that SQLite sorts the rows itself.
  EXPECT_NE(details.find("COVERING INDEX tasks_snapshot_order"), std::string::npos) << details;
  EXPECT_EQ(details.find("TEMP B-TREE"), std::string::npos) << details;
}
