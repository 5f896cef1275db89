/*
 * Checks the queue of local changes at the level of its SQLite table: rows go in through the
 * enqueue call or raw SQL and come out through the typed readers or plain SELECTs. Each test
 * builds its own signed-in store and works on one connection to it. That matters because the row
 * id of an insert, and the row that an analytics context is attached to, both depend on the last
 * insert made on that connection. Enqueueing also needs the account's owner row in the store, so a
 * signed-in store is a precondition for the tests that add rows that way.
 */
#include "sync_engine/pending_queue.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "local_change_fixture.hpp"

using namespace ardun;
using namespace ardun::testing;

namespace {

// Pairs the JSON handed to the enqueue call with the exact text the row must hold afterwards. The
// operation also decides which of the ids and the title the test passes along.
struct PayloadCase {
  std::string name;
  std::string operation;
  Json payload;
  std::string stored;
};

// The expected texts fix the stored format: keys in alphabetical order, no spaces, and an explicit
// null for a member that was not given. The first create sets only list and title, so due, notes,
// parent and previous all appear as null. A serializer that left them out would fail here.
std::vector<PayloadCase> payload_cases() {
  CreateTaskInput create{"L1", "Buy milk", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  // The title here holds a real newline and outer spaces. The expected text is a raw string, so
  // its \n is the two-character JSON escape. Together they show that the title is escaped but not
  // trimmed.
  CreateTaskInput full_create{"L1", " a \"quoted\"\n title ", "n", "2026-01-01T00:00:00.000Z", "p", "prev"};
  UpdateTaskInput update{"L1", "t1", "New", std::nullopt, std::nullopt, std::nullopt};
  MoveTaskInput move{"L1", "t1", std::nullopt, "t0"};
  return {
      {"create with list and title", "create_task", serialize_create_payload(create),
       R"({"due":null,"notes":null,"parent":null,"previous":null,"task_list_id":"L1","title":"Buy milk"})"},
      {"create with every member", "create_task", serialize_create_payload(full_create),
       R"({"due":"2026-01-01T00:00:00.000Z","notes":"n","parent":"p","previous":"prev","task_list_id":"L1","title":" a \"quoted\"\n title "})"},
      {"update of the title", "update_task", serialize_update_payload(update),
       R"({"due":null,"notes":null,"status":null,"task_id":"t1","task_list_id":"L1","title":"New"})"},
      {"move after a sibling", "move_task", serialize_move_payload(move),
       R"({"parent":null,"previous":"t0","task_id":"t1","task_list_id":"L1"})"},
      {"delete", "delete_task", Json(nullptr), "null"},
  };
}

}  // namespace

// Runs the whole table through one connection, so ids must also grow from case to case. Fields the
// caller never passes, such as the operation id, the creation time and the owner, are checked as
// well, because the enqueue call has to fill them in.
TEST(PendingQueue, EnqueueStoresAWaitingRowWithThePayloadInItsStoredForm) {
  SignedInStore store;
  auto conn = store.conn();
  const std::regex op_id("[A-Za-z0-9]{16}");
  std::int64_t last_id = 0;
  for (const auto& c : payload_cases()) {
    SCOPED_TRACE(c.name);
    // A create knows its task only by a local id, while the other operations name it by task id.
    // Exactly one of the two is set in each case, and the reader must return the missing one as
    // nullopt, not as an empty string.
    const std::optional<std::string> local_id =
        c.operation == "create_task" ? std::optional<std::string>("local-0123456789abcdef") : std::nullopt;
    const std::optional<std::string> task_id =
        c.operation == "create_task" ? std::nullopt : std::optional<std::string>("t1");
    const std::optional<std::string> title =
        c.operation == "delete_task" ? std::nullopt : std::optional<std::string>("T");
    ASSERT_TRUE(enqueue_pending_operation(conn, c.operation, local_id, "L1", task_id, title, c.payload).ok());
    // Read straight after the enqueue, since a further insert on this connection would replace the
    // value.
    const std::int64_t id = conn.last_insert_rowid();
    EXPECT_GT(id, last_id);
    last_id = id;
    auto row = read_pending_operation(conn, id);
    ASSERT_TRUE(row.ok()) << row.error();
    ASSERT_TRUE(row->has_value());
    // Two layers are unwrapped: the result of the read, then the optional that is empty when no
    // row has the id. Both were asserted above.
    const PendingOperation& op = **row;
    EXPECT_EQ(op.operation, c.operation);
    EXPECT_EQ(op.local_id, local_id);
    EXPECT_EQ(op.task_list_id, "L1");
    EXPECT_EQ(op.task_id, task_id);
    EXPECT_EQ(op.task_title, title);
    // Compared as text, not as parsed JSON, so a change of key order or spacing fails too.
    EXPECT_EQ(op.payload_json, c.stored);
    // The time is kept as decimal digits without sign or leading zeros; a lone 0 is accepted.
    EXPECT_TRUE(std::regex_match(op.created_at, std::regex("0|[1-9][0-9]*"))) << op.created_at;
    EXPECT_EQ(op.attempt_count, 0);
    EXPECT_EQ(op.last_error, std::nullopt);
    EXPECT_EQ(op.sync_status, "waiting");
    EXPECT_EQ(op.synced_at, std::nullopt);
    EXPECT_EQ(op.analytics_context, std::nullopt);
    EXPECT_EQ(op.analytics_sent, 0);
    EXPECT_EQ(op.google_data_sub, kSub);
    EXPECT_TRUE(std::regex_match(op.operation_id, op_id)) << op.operation_id;
    // The readers of the push get the record back.
    if (c.operation == "create_task") {
      EXPECT_TRUE(parse_create_task_payload(op.payload_json).ok());
    }
    if (c.operation == "update_task") {
      EXPECT_TRUE(parse_update_task_payload(op.payload_json).ok());
    }
    if (c.operation == "move_task") {
      EXPECT_TRUE(parse_move_task_payload(op.payload_json).ok());
    }
  }
}

TEST(PendingQueue, OperationIdsAreDistinctWithinTheAccount) {
  SignedInStore store;
  auto conn = store.conn();
  // One transaction holds all the inserts; otherwise SQLite would commit each one separately.
  ASSERT_TRUE(conn.exec("BEGIN").ok());
  for (int i = 0; i < 300; ++i)
    ASSERT_TRUE(
        enqueue_pending_operation(conn, "delete_task", std::nullopt, "L1", "t" + std::to_string(i), std::nullopt,
                                  Json(nullptr))
            .ok());
  ASSERT_TRUE(conn.exec("COMMIT").ok());
  auto rows = read_pending_operations(conn);
  ASSERT_TRUE(rows.ok()) << rows.error();
  ASSERT_EQ(rows->size(), 300u);
  std::set<std::string> ids;
  std::int64_t previous = 0;
  for (const auto& op : *rows) {
    ids.insert(op.operation_id);
    EXPECT_GT(op.id, previous);  // ascending id order
    previous = op.id;
  }
  // The set drops repeats, so 300 entries from 300 rows means that no two ids were equal.
  EXPECT_EQ(ids.size(), 300u);
}

TEST(PendingQueue, EnqueueWithoutTheOwnerRowInsertsNothing) {
  SignedInStore store;
  auto conn = store.conn();
  // The owner row is removed inside a transaction, which the ROLLBACK at the end undoes. The
  // enqueue then finds no owner to record and must report the no-rows text without leaving a row
  // behind.
  ASSERT_TRUE(conn.exec("BEGIN; DELETE FROM account_context;").ok());
  auto s = enqueue_pending_operation(conn, "delete_task", std::nullopt, "L1", "t1", std::nullopt, Json(nullptr));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), sqlite::kNoRowsText);
  EXPECT_EQ(single_value(conn, "SELECT count(*) FROM pending_queue"), "0");
  ASSERT_TRUE(conn.exec("ROLLBACK").ok());
}

TEST(PendingQueue, AttachStoresTheContextOnTheLastInsertedRowOnlyWhenItHasAnEpoch) {
  SignedInStore store;
  auto conn = store.conn();
  // The lambda returns void because ASSERT_TRUE leaves the enclosing function with a plain return.
  auto enqueue = [&](const std::string& task) {
    ASSERT_TRUE(
        enqueue_pending_operation(conn, "delete_task", std::nullopt, "L1", task, std::nullopt, Json(nullptr)).ok());
  };
  enqueue("a");
  enqueue("b");
  MutationAnalytics a = analytics_with_epoch("E1");
  a.task_kind = "subtask";
  a.surface = "quick_add";
  a.entry_point = "shortcut";
  // The call is given no row id: it goes by the last insert on this connection, which is b. Row a,
  // queued earlier, must stay without a context.
  attach_analytics_context(conn, a);
  enqueue("c");
  // Without an epoch nothing is stored, so c keeps NULL even though it is the last inserted row.
  attach_analytics_context(conn, analytics_with_epoch(std::nullopt));
  // In SQL, joining text with NULL gives NULL, so coalesce keeps a row without a context visible
  // in the result.
  EXPECT_EQ(column_values(conn, "SELECT task_id || '=' || coalesce(analytics_context, 'NULL') || ',' || analytics_sent "
                                "FROM pending_queue ORDER BY id"),
            (std::vector<std::string>{
                "a=NULL,0",
                R"(b={"epoch":"E1","entry_point":"shortcut","task_kind":"subtask","surface":"quick_add"},0)",
                "c=NULL,0"}));
}

TEST(PendingQueue, AFailedAttachLeavesTheRowAndTellsNobody) {
  SignedInStore store;
  auto conn = store.conn();
  // The trigger makes any update of the context column fail, which forces the error path of the
  // attach.
  exec_or_fail(conn,
               "CREATE TRIGGER refuse_context BEFORE UPDATE OF analytics_context ON pending_queue "
               "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // RAISE(ABORT) undoes only the failing statement and leaves the transaction open. The COMMIT
  // below can therefore still store the queued row, provided the attach does not roll back by
  // itself.
  ASSERT_TRUE(conn.exec("BEGIN IMMEDIATE").ok());
  ASSERT_TRUE(
      enqueue_pending_operation(conn, "delete_task", std::nullopt, "L1", "t1", std::nullopt, Json(nullptr)).ok());
  attach_analytics_context(conn, analytics_with_epoch("E1"));
  ASSERT_TRUE(conn.exec("COMMIT").ok());
  EXPECT_EQ(single_value(conn, "SELECT coalesce(analytics_context, 'NULL') FROM pending_queue"), "NULL");
}

// The rows are written with raw SQL to get states and id combinations that a plain enqueue does
// not produce, since it stores waiting rows.
TEST(PendingQueue, OpenCreateLookupAndTheClearingOfItsAnalytics) {
  SignedInStore store;
  auto conn = store.conn();
  // (operation, local_id, task_id, status, context)
  exec_or_fail(conn,
               "INSERT INTO pending_queue (operation, local_id, task_list_id, task_id, payload_json, created_at, "
               "sync_status, operation_id, analytics_context) VALUES "
               "('create_task', 'local-A', 'L1', NULL, '{}', '1', 'waiting', 'op1', 'ctx'),"
               "('update_task', NULL, 'L1', 'local-A', '{}', '1', 'failed', 'op2', 'ctx'),"
               "('move_task', NULL, 'L1', 'local-A', '{}', '1', 'completed', 'op3', 'ctx'),"
               "('create_task', 'local-B', 'L1', NULL, '{}', '1', 'completed', 'op4', 'ctx'),"
               "('update_task', NULL, 'L1', 'other', '{}', '1', 'waiting', 'op5', 'ctx')");
  EXPECT_TRUE(has_open_create_operation(conn, "local-A"));
  EXPECT_FALSE(has_open_create_operation(conn, "local-B"));  // completed
  EXPECT_FALSE(has_open_create_operation(conn, "other"));    // not a create
  // Matches the task by local_id as well as by task_id, and only in rows that are still open. So
  // op1 (waiting create) and op2 (failed update) lose their context and are marked as sent, while
  // op3 stays because it is completed, and op4 and op5 because they belong to other tasks.
  clear_open_task_analytics(conn, "local-A");
  EXPECT_EQ(column_values(conn, "SELECT operation_id || ':' || coalesce(analytics_context, 'NULL') || ',' || "
                                "analytics_sent FROM pending_queue ORDER BY id"),
            (std::vector<std::string>{"op1:NULL,1", "op2:NULL,1", "op3:ctx,0", "op4:ctx,0", "op5:ctx,0"}));
}
