// Connections kept between operations, and the statements kept with them.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "google_tasks/account_state.hpp"
#include "sync_engine/account_cache.hpp"
#include "sync_engine/cache_process_state.hpp"
#include "sync_engine/cached_snapshot.hpp"
#include "cache_fixture.hpp"

using namespace ardun;
using namespace ardun::testing;

namespace {

sqlite::Connection open_store(App& app) {
  auto conn = open_account_cache(app);
  EXPECT_TRUE(conn.ok()) << conn.error();
  return std::move(conn).value();
}

}  // namespace

// A dropped connection is handed out again; one dropped inside a transaction is not (it
// is closed, so its work is rolled back and nobody inherits the transaction).
TEST(CacheConnections, ADroppedConnectionIsReusedUnlessItWasMidTransaction) {
  Machine machine;
  machine.sign_in("sub-1");
  TestProcess process(machine);
  sqlite3* first = nullptr;
  {
    auto conn = open_store(process.app());
    first = conn.handle();
  }
  EXPECT_EQ(cache_process_state(process.app()).connections.kept_count(), 1u);
  {
    auto again = open_store(process.app());
    EXPECT_EQ(again.handle(), first);
    exec_or_fail(again, "BEGIN IMMEDIATE; INSERT INTO sync_meta (key, value) VALUES ('left', 'open');");
  }
  EXPECT_EQ(cache_process_state(process.app()).connections.kept_count(), 0u);
  auto fresh = open_store(process.app());
  auto left = sqlite::query_single_int64(fresh, "SELECT COUNT(*) FROM sync_meta WHERE key = 'left'");
  ASSERT_TRUE(left.ok()) << left.error();
  EXPECT_EQ(*left, 0);
  // Not blocked by a transaction left on the closed one.
  exec_or_fail(fresh, "BEGIN IMMEDIATE; COMMIT;");
}

// An account change closes what is kept, and connections in use then close when dropped.
TEST(CacheConnections, AnAccountChangeClosesKeptAndReturningConnections) {
  Machine machine;
  machine.sign_in("sub-1");
  TestProcess process(machine);
  auto& kept = cache_process_state(process.app()).connections;
  { auto a = open_store(process.app()); }
  auto in_use = open_store(process.app());
  { auto b = open_store(process.app()); }
  EXPECT_EQ(kept.kept_count(), 1u);
  reset_product_identity_for_account_change(process.google(), process.app());
  EXPECT_EQ(kept.kept_count(), 0u);
  in_use = sqlite::Connection();
  EXPECT_EQ(kept.kept_count(), 0u);
  // The store opens afresh after it, with everything the first open checked.
  EXPECT_TRUE(open_account_cache(process.app()).ok());
}

// A kept statement starts again from its first row with its bindings cleared, also when
// it was left in the middle of its rows.
TEST(CacheConnections, AKeptStatementComesBackResetAndUnbound) {
  Machine machine;
  machine.sign_in("sub-1");
  TestProcess process(machine);
  auto conn = open_store(process.app());
  exec_or_fail(conn, "INSERT INTO sync_meta (key, value) VALUES ('a', '1'), ('b', '2'), ('c', '3');");
  const char* sql = "SELECT key FROM sync_meta WHERE key >= ?1 ORDER BY key";
  {
    auto stmt = sqlite::Statement::prepare(conn, sql);
    ASSERT_TRUE(stmt.ok());
    ASSERT_TRUE(stmt->bind_text(1, "b").ok());
    ASSERT_TRUE(*stmt->step());
    EXPECT_EQ(*stmt->column_text(0), "b");
  }
  // Left mid-read, it held no read transaction: a write from another connection lands.
  {
    auto other = sqlite::Connection::open(
        account_cache_path(machine.data_folder(), "sub-1"), sqlite::read_write_create_flags());
    ASSERT_TRUE(other.ok());
    exec_or_fail(*other, "INSERT INTO sync_meta (key, value) VALUES ('d', '4');");
  }
  auto again = sqlite::Statement::prepare(conn, sql);
  ASSERT_TRUE(again.ok());
  // Unbound, ?1 is NULL: no row matches.
  EXPECT_FALSE(*again->step());
  again->reset();
  ASSERT_TRUE(again->bind_text(1, "c").ok());
  ASSERT_TRUE(*again->step());
  EXPECT_EQ(*again->column_text(0), "c");
  ASSERT_TRUE(*again->step());
  EXPECT_EQ(*again->column_text(0), "d");
}

// A statement that outlives its connection is finalised safely, and the kept statements
// go with a closed connection.
TEST(CacheConnections, AStatementMayOutliveItsConnection) {
  Machine machine;
  machine.sign_in("sub-1");
  TestProcess process(machine);
  sqlite::Statement stmt;
  {
    auto conn = open_store(process.app());
    ASSERT_TRUE(sqlite::Statement::prepare(conn, "SELECT 1").ok());  // kept
    stmt = std::move(sqlite::Statement::prepare(conn, "SELECT 2").value());
    conn.close();
  }
  stmt = sqlite::Statement();
  SUCCEED();
}

// A store made by an earlier build (no snapshot index) gets it on its first open in a
// process, with the schema version left as it was.
TEST(CacheConnections, TheSnapshotIndexIsAddedToAnEarlierFile) {
  Machine machine;
  machine.sign_in("sub-1");
  {
    TestProcess process(machine);
    auto conn = open_store(process.app());
    exec_or_fail(conn, "DROP INDEX tasks_snapshot_order;");
  }
  TestProcess later(machine);
  auto conn = open_store(later.app());
  auto index = sqlite::query_single_int64(
      conn, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = 'tasks_snapshot_order'");
  auto version = sqlite::query_single_int64(conn, "PRAGMA user_version");
  ASSERT_TRUE(index.ok() && version.ok());
  EXPECT_EQ(*index, 1);
  EXPECT_EQ(*version, 2);
}
