/*
 * Exercises the SQLite cache kept for each Google account: its schema, its migration, the rules
 * that bind rows to their owner, the sweep of interrupted queue rows, and the guard that ties a
 * change to the account it was meant for. A test signs an account in on a Machine, which holds the
 * files and credentials, and opens the cache through a TestProcess; a second TestProcess on the
 * same Machine plays a restart. Results are read with SQL, either on the opened connection or on a
 * raw one to the same file.
 */
#include "sync_engine/account_cache.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <stdexcept>
#include <thread>

#include "common/crypto.hpp"
#include "sync_engine/cache_process_state.hpp"
#include "sync_engine/cache_rows.hpp"
#include "cache_fixture.hpp"

using namespace ardun;
using namespace ardun::testing;

namespace {

// Needs a usable account to be signed in already. Tests that expect a refusal call
// open_account_cache themselves, so that they can compare the error.
sqlite::Connection open_store(App& app) {
  auto conn = open_account_cache(app);
  EXPECT_TRUE(conn.ok()) << conn.error();
  return std::move(conn).value();
}

// The values are pasted into the SQL unescaped, so they must hold no single quote. op_id must be
// non-empty and new to the file, because the queue refuses a missing or repeated operation id.
void insert_queue_row(sqlite::Connection& conn, const std::string& status, const std::string& op_id,
                      const std::string& operation = "update_task") {
  exec_or_fail(conn,
               "INSERT INTO pending_queue (operation, task_list_id, task_id, payload_json, created_at, sync_status, "
               "operation_id) VALUES ('" + operation + "', 'L1', 't1', '{}', '1', '" +
                   status + "', '" + op_id + "')");
}

}  // namespace

// The full schema is compared name by name, so adding a table, column, index or trigger means
// updating these lists as well as the migration test below.
TEST(AccountCache, NewFileHasWholeSchemaBoundToTheAccount) {
  Machine machine;
  machine.sign_in("sub-1");
  TestProcess process(machine);
  auto conn = open_store(process.app());
  // The path is spelled out here instead of taken from account_cache_path, so a change of the
  // folder layout shows up as a failure.
  const auto path = machine.data_folder() / "accounts" / sha256_hex("sub-1") / "google_tasks_cache.sqlite3";
  ASSERT_TRUE(std::filesystem::exists(path));

  // SQLite creates sqlite_sequence by itself once a table uses AUTOINCREMENT.
  EXPECT_EQ(column_values(conn, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            (std::vector<std::string>{"account_context", "app_settings", "pending_queue", "sqlite_sequence",
                                      "sync_meta", "task_lists", "tasks"}));
  // Column order counts in these comparisons. A migrated file has its late columns at the end
  // (completed_at comes after last_synced_at there, but after completed here), so statements that
  // must work on both have to name their columns.
  EXPECT_EQ(column_names(conn, "account_context"), (std::vector<std::string>{"singleton", "google_data_sub"}));
  EXPECT_EQ(column_names(conn, "task_lists"),
            (std::vector<std::string>{"id", "title", "raw_json", "updated_at", "last_synced_at", "google_data_sub"}));
  EXPECT_EQ(column_names(conn, "tasks"),
            (std::vector<std::string>{"id", "task_list_id", "title", "notes", "due", "status", "parent", "position",
                                      "completed", "completed_at", "raw_json", "updated_at", "last_synced_at",
                                      "google_data_sub"}));
  EXPECT_EQ(column_names(conn, "sync_meta"), (std::vector<std::string>{"key", "value", "google_data_sub"}));
  EXPECT_EQ(column_names(conn, "app_settings"),
            (std::vector<std::string>{"key", "value", "updated_at", "google_data_sub"}));
  EXPECT_EQ(column_names(conn, "pending_queue"),
            (std::vector<std::string>{"id", "operation", "local_id", "task_list_id", "task_id", "task_title",
                                      "payload_json", "created_at", "attempt_count", "last_error", "sync_status",
                                      "synced_at", "analytics_context", "analytics_sent", "google_data_sub",
                                      "operation_id"}));
  // Names that start with sqlite_ belong to indexes SQLite makes for primary keys and unique
  // constraints; the filter leaves just the ones the schema names.
  EXPECT_EQ(
      column_values(conn,
                    "SELECT name FROM sqlite_master WHERE type IN ('index', 'trigger') AND name NOT LIKE 'sqlite_%' "
                    "ORDER BY name"),
      (std::vector<std::string>{"app_settings_owner_immutable", "app_settings_owner_key",
                                "pending_operation_identity", "pending_operation_immutable",
                                "pending_operation_required", "pending_queue_owner_immutable",
                                "pending_queue_owner_key", "pending_queue_status", "sync_meta_owner_immutable",
                                "sync_meta_owner_key", "task_lists_owner_immutable", "task_lists_owner_key",
                                "tasks_owner_immutable", "tasks_owner_key", "tasks_snapshot_order"}));
  EXPECT_EQ(single_value(conn, "PRAGMA user_version"), "2");
  EXPECT_EQ(single_value(conn, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(column_values(conn, "SELECT singleton || ':' || google_data_sub FROM account_context"),
            (std::vector<std::string>{"1:sub-1"}));
  // The owner column is filled by its default.
  exec_or_fail(conn, "INSERT INTO sync_meta (key, value) VALUES ('k', 'v')");
  EXPECT_EQ(single_value(conn, "SELECT google_data_sub FROM sync_meta"), "sub-1");
}

// The sub holds one single quote and then a pair. Escaping doubles each of the three, giving two
// and then four, while the value read back must be the original.
TEST(AccountCache, SubWithQuotesIsBoundAsALiteral) {
  Machine machine;
  machine.sign_in("o'brien''x");
  TestProcess process(machine);
  auto conn = open_store(process.app());
  // The result is only the inside of the literal; the caller puts the surrounding quotes.
  EXPECT_EQ(quote_sql_literal("o'brien''x"), "o''brien''''x");
  EXPECT_EQ(read_account_context_sub(conn).value(), "o'brien''x");
  exec_or_fail(conn, "INSERT INTO task_lists (id, title, raw_json, updated_at) VALUES ('L', 't', '{}', '1')");
  EXPECT_EQ(single_value(conn, "SELECT google_data_sub FROM task_lists"), "o'brien''x");
  // SQLite takes no bound parameters in a DEFAULT or CHECK clause, so the sub becomes part of the
  // table's own text. It must be escaped in both places, or the quote would end the literal early.
  std::string ddl = single_value(conn, "SELECT sql FROM sqlite_master WHERE name = 'task_lists'");
  EXPECT_NE(ddl.find("DEFAULT 'o''brien''''x' CHECK(google_data_sub = 'o''brien''''x')"), std::string::npos) << ddl;
}

// Builds a version 1 file by hand and lets a normal open bring it to version 2, keeping its rows
// and filling the new columns.
TEST(AccountCache, OlderLayoutIsMigratedInPlace) {
  Machine machine;
  machine.sign_in("sub-old");
  const auto path = account_cache_path(machine.data_folder(), "sub-old");
  std::filesystem::create_directories(path.parent_path());
  {
    // An account file from before the late columns, the owner binding and operation ids.
    auto conn = open_raw(path);
    // The three queue rows differ in how a task can be found for the new task_title column: the
    // update names a task by task_id, the create has only a local_id, and the delete names a task
    // that is not in the tasks table.
    exec_or_fail(conn, R"sql(
      CREATE TABLE account_context (singleton INTEGER PRIMARY KEY CHECK(singleton = 1), google_data_sub TEXT NOT NULL);
      INSERT INTO account_context VALUES (1, 'sub-old');
      CREATE TABLE task_lists (id TEXT PRIMARY KEY, title TEXT NOT NULL, raw_json TEXT NOT NULL,
        updated_at TEXT NOT NULL, last_synced_at TEXT);
      CREATE TABLE tasks (id TEXT PRIMARY KEY, task_list_id TEXT NOT NULL, title TEXT NOT NULL, notes TEXT,
        due TEXT, status TEXT NOT NULL, parent TEXT, position TEXT, completed INTEGER NOT NULL,
        raw_json TEXT NOT NULL, updated_at TEXT NOT NULL, last_synced_at TEXT);
      CREATE TABLE sync_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
      CREATE TABLE app_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL, updated_at TEXT NOT NULL);
      CREATE TABLE pending_queue (id INTEGER PRIMARY KEY AUTOINCREMENT, operation TEXT NOT NULL, local_id TEXT,
        task_list_id TEXT NOT NULL, task_id TEXT, payload_json TEXT NOT NULL, created_at TEXT NOT NULL,
        attempt_count INTEGER NOT NULL DEFAULT 0, last_error TEXT);
      INSERT INTO tasks VALUES ('t1', 'L1', 'Remote title', NULL, NULL, 'needsAction', NULL, NULL, 0, '{}', '1', '1');
      INSERT INTO tasks VALUES ('local-abc', 'L1', 'Local title', NULL, NULL, 'needsAction', NULL, NULL, 0, '{}', '1', '1');
      INSERT INTO pending_queue (operation, local_id, task_list_id, task_id, payload_json, created_at)
        VALUES ('update_task', NULL, 'L1', 't1', '{}', '1'),
               ('create_task', 'local-abc', 'L1', NULL, '{}', '2'),
               ('delete_task', NULL, 'L1', 'gone', '{}', '3');
      PRAGMA user_version = 1;
    )sql");
  }
  TestProcess process(machine);
  auto conn = open_store(process.app());

  // Migrated columns are appended after the existing ones, so this order differs from that of a
  // new file.
  EXPECT_EQ(column_names(conn, "tasks"),
            (std::vector<std::string>{"id", "task_list_id", "title", "notes", "due", "status", "parent", "position",
                                      "completed", "raw_json", "updated_at", "last_synced_at", "completed_at",
                                      "google_data_sub"}));
  EXPECT_EQ(column_names(conn, "pending_queue"),
            (std::vector<std::string>{"id", "operation", "local_id", "task_list_id", "task_id", "payload_json",
                                      "created_at", "attempt_count", "last_error", "sync_status", "synced_at",
                                      "task_title", "analytics_context", "analytics_sent", "google_data_sub",
                                      "operation_id"}));
  // Row 1 finds 't1' through task_id, row 2 finds 'local-abc' through local_id, and row 3 looks
  // for 'gone', which has no task, so its title stays null and the migration still succeeds.
  EXPECT_EQ(column_values(conn, "SELECT task_title FROM pending_queue ORDER BY id"),
            (std::vector<std::string>{"Remote title", "Local title", "<null>"}));
  // A single distinct result proves that all three old rows got the same defaults. A null in one
  // of the columns would turn the whole joined text into null.
  EXPECT_EQ(column_values(conn, "SELECT DISTINCT sync_status || '/' || analytics_sent || '/' || google_data_sub "
                                "FROM pending_queue"),
            (std::vector<std::string>{"waiting/0/sub-old"}));
  EXPECT_EQ(column_values(conn, "SELECT DISTINCT google_data_sub FROM tasks"), (std::vector<std::string>{"sub-old"}));
  // Old rows had no operation id, so the migration has to make one for each. They must differ from
  // each other, since the owner and operation id together are unique; the set keeps its size of 3
  // only if they do.
  auto ids = column_values(conn, "SELECT operation_id FROM pending_queue");
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 3u);
  for (const auto& id : ids) EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << id;
  EXPECT_EQ(read_user_version(conn).value(), 2);
  EXPECT_EQ(single_value(conn, "PRAGMA journal_mode"), "wal");
}

// Foreign owners are stopped in two ways: a CHECK refuses them on insert, and a trigger refuses a
// later change of the owner column.
TEST(AccountCache, OwnerBindingAndQueueTriggersRefuseForeignOrImmutableChanges) {
  Machine machine;
  machine.sign_in("owner");
  TestProcess process(machine);
  auto conn = open_store(process.app());
  // SQLite triggers fire once per affected row, so each table needs at least one row; on an empty
  // table the forbidden updates below would change nothing and succeed.
  exec_or_fail(conn, R"sql(
    INSERT INTO task_lists (id, title, raw_json, updated_at) VALUES ('L1', 'l', '{}', '1');
    INSERT INTO tasks (id, task_list_id, title, status, completed, raw_json, updated_at)
      VALUES ('t1', 'L1', 't', 'needsAction', 0, '{}', '1');
    INSERT INTO sync_meta (key, value) VALUES ('k', 'v');
    INSERT INTO app_settings (key, value, updated_at) VALUES ('k', 'v', '1');
  )sql");
  insert_queue_row(conn, "waiting", "op-1");

  struct Case {
    std::string sql;
    std::string error;  // empty: must pass
  };
  // The cases run in order on one database and share the single queue row 'op-1'. Writing an equal
  // value passes, as with the owner 'owner' or payload_json = payload_json, so the triggers
  // compare old and new values and do not object to a column merely being named. The last case
  // shows which queue columns stay open to change: status, attempts, error, times of sync, task id
  // and analytics fields.
  const std::vector<Case> cases = {
      {"INSERT INTO task_lists (id, title, raw_json, updated_at, google_data_sub) VALUES ('L2','l','{}','1','other')",
       "CHECK constraint failed: google_data_sub = 'owner'"},
      {"INSERT INTO sync_meta (key, value, google_data_sub) VALUES ('k2', 'v', 'other')",
       "CHECK constraint failed: google_data_sub = 'owner'"},
      {"UPDATE task_lists SET google_data_sub = 'other'", "IMMUTABLE_ACCOUNT_OWNER"},
      {"UPDATE tasks SET google_data_sub = 'other'", "IMMUTABLE_ACCOUNT_OWNER"},
      {"UPDATE sync_meta SET google_data_sub = 'other'", "IMMUTABLE_ACCOUNT_OWNER"},
      {"UPDATE app_settings SET google_data_sub = 'other'", "IMMUTABLE_ACCOUNT_OWNER"},
      {"UPDATE pending_queue SET google_data_sub = 'other'", "IMMUTABLE_ACCOUNT_OWNER"},
      {"UPDATE tasks SET google_data_sub = 'owner'", ""},
      {"INSERT INTO pending_queue (operation, task_list_id, payload_json, created_at, operation_id) "
       "VALUES ('create_task', 'L1', '{}', '1', '')",
       "OPERATION_ID_REQUIRED"},
      {"INSERT INTO pending_queue (operation, task_list_id, payload_json, created_at) "
       "VALUES ('create_task', 'L1', '{}', '1')",
       "OPERATION_ID_REQUIRED"},
      {"INSERT INTO pending_queue (operation, task_list_id, payload_json, created_at, operation_id) "
       "VALUES ('create_task', 'L1', '{}', '1', 'op-1')",
       "UNIQUE constraint failed: pending_queue.google_data_sub, pending_queue.operation_id"},
      {"UPDATE pending_queue SET payload_json = '{\"x\":1}'", "IMMUTABLE_OPERATION"},
      {"UPDATE pending_queue SET operation = 'delete_task'", "IMMUTABLE_OPERATION"},
      {"UPDATE pending_queue SET created_at = '2'", "IMMUTABLE_OPERATION"},
      {"UPDATE pending_queue SET operation_id = 'op-2'", "IMMUTABLE_OPERATION"},
      {"UPDATE pending_queue SET payload_json = payload_json", ""},
      {"UPDATE pending_queue SET sync_status = 'syncing', attempt_count = 3, last_error = 'e', synced_at = '9', "
       "task_id = 't9', analytics_context = '{}', analytics_sent = 1",
       ""},
  };
  for (const auto& c : cases) {
    auto s = conn.exec(c.sql);
    if (c.error.empty()) {
      EXPECT_TRUE(s.ok()) << c.sql << ": " << s.error();
    } else {
      // ASSERT ends the test here, because an accepted statement has no error to compare and would
      // spoil the row for the later cases.
      ASSERT_FALSE(s.ok()) << c.sql;
      EXPECT_EQ(s.error(), c.error) << c.sql;
    }
  }
  // The refused inserts added no row, and the refused updates left the payload and the operation
  // id as they were first written.
  EXPECT_EQ(single_value(conn, "SELECT COUNT(*) FROM pending_queue"), "1");
  EXPECT_EQ(single_value(conn, "SELECT payload_json || operation_id FROM pending_queue"), "{}op-1");
}

// Rows left in 'syncing' by a process that ended are settled once by the next process. Doing it at
// each open would also catch rows that the running process is still sending.
TEST(AccountCache, SweepOfInterruptedRowsRunsOnlyAtTheFirstOpenOfAProcess) {
  Machine machine;
  machine.sign_in("sweeper");
  {
    TestProcess first(machine);
    auto conn = open_store(first.app());
    // The counter runs on through both loops, so the nine rows get the distinct ids op-0 to op-8.
    int n = 0;
    for (auto status : {"syncing", "confirming", "waiting", "failed", "completed", "syncing"})
      insert_queue_row(conn, status, "op-" + std::to_string(n++));
    for (auto operation : {"create_task", "move_task", "delete_task"})
      insert_queue_row(conn, "syncing", "op-" + std::to_string(n++), operation);
    // The rows were added after the first open of this process, so only a sweep at this second
    // open could change them. All nine keep their status.
    auto again = open_store(first.app());
    EXPECT_EQ(column_values(again, "SELECT sync_status FROM pending_queue ORDER BY id"),
              (std::vector<std::string>{"syncing", "confirming", "waiting", "failed", "completed", "syncing", "syncing",
                                        "syncing", "syncing"}));
  }
  // An interrupted update, move or delete is sent again; an interrupted create waits to
  // be looked for on Google.
  TestProcess second(machine);
  // This is the first open of the second process, so the sweep runs here.
  auto conn = open_store(second.app());
  // Rows 1, 6, 8 and 9 go from 'syncing' to 'waiting'. Row 7, the create, goes to 'reconciliation'
  // with an error text, because sending it again could make a second task. 'confirming', 'failed'
  // and 'completed' are left alone. COALESCE is needed because joining text with a null error
  // would give null for the whole row.
  EXPECT_EQ(column_values(conn, "SELECT sync_status || '|' || COALESCE(last_error, '-') FROM pending_queue ORDER BY id"),
            (std::vector<std::string>{
                "waiting|-", "confirming|-", "waiting|-", "failed|-", "completed|-", "waiting|-",
                "reconciliation|REMOTE_RESULT_UNCERTAIN: interrupted operation; retained without automatic resend",
                "waiting|-", "waiting|-"}));
  // A row that becomes 'syncing' during this process is never swept by it.
  exec_or_fail(conn, "UPDATE pending_queue SET sync_status = 'syncing' WHERE sync_status = 'waiting'");
  auto again = open_store(second.app());
  // Rows 1, 3, 6, 8 and 9 were 'waiting' and are now 'syncing', which makes 5; a sweep at this
  // open would have brought the count to 0.
  EXPECT_EQ(single_value(again, "SELECT COUNT(*) FROM pending_queue WHERE sync_status = 'syncing'"), "5");
}

// The folder name alone does not prove whose file it is; the owner stored inside must match the
// signed-in account too.
TEST(AccountCache, FileOfAnotherAccountIsRefusedAndLeftUnchanged) {
  Machine machine;
  machine.sign_in("alice");
  {
    // The block closes the connection before the copy. In WAL mode recent writes may sit in a
    // separate log, which SQLite folds into the main file when the last connection closes, and
    // copy_file takes only the main file.
    TestProcess p(machine);
    auto conn = open_store(p.app());
    exec_or_fail(conn, "INSERT INTO sync_meta (key, value) VALUES ('lastSyncedAt', '5')");
  }
  const auto alice = account_cache_path(machine.data_folder(), "alice");
  const auto bob = account_cache_path(machine.data_folder(), "bob");
  std::filesystem::create_directories(bob.parent_path());
  std::filesystem::copy_file(alice, bob);
  // The bytes are compared as a whole, so the owner check has to come before anything that writes
  // to the file, migration included.
  const std::string before = file_bytes(bob);

  machine.sign_in("bob");
  TestProcess p(machine);
  auto first = open_account_cache(p.app());
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error(), "ACCOUNT_CONTEXT_CHANGED");
  EXPECT_EQ(file_bytes(bob), before);
  // Not recorded as prepared: a second try does the same check again.
  EXPECT_EQ(open_account_cache(p.app()).error(), "ACCOUNT_CONTEXT_CHANGED");

  // A prepared file whose stored owner was changed behind our back is refused too.
  machine.sign_in("alice");
  {
    // account_context has no trigger against a changed owner, so this update goes through and the
    // next open has to notice it.
    auto conn = open_store(p.app());
    exec_or_fail(conn, "UPDATE account_context SET google_data_sub = 'mallory'");
  }
  EXPECT_EQ(open_account_cache(p.app()).error(), "ACCOUNT_CONTEXT_CHANGED");
  {
    // A raw connection is needed here, since the normal open already refuses this file.
    auto raw = open_raw(alice);
    exec_or_fail(raw, "DELETE FROM account_context");
  }
  // With no owner row there is nothing to compare, so the caller gets the text of the failed query
  // and not the account code. The open still fails.
  EXPECT_EQ(open_account_cache(p.app()).error(), "Query returned no rows");
}

// No sub and an empty sub both count as not connected. A sub made only of white space is a stored
// account that cannot be used, and gets the other error.
TEST(AccountCache, AccountsWithoutAUsableSubOpenNothing) {
  struct Case {
    std::optional<std::string> sub;
    std::string error;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "GOOGLE_ACCOUNT_NOT_CONNECTED"},
      {std::string(""), "GOOGLE_ACCOUNT_NOT_CONNECTED"},  // an empty stored sub is no account
      {std::string(" \t\n"), "ACCOUNT_CONTEXT_CHANGED"},
      {std::string("\xE3\x80\x80\xC2\xA0"), "ACCOUNT_CONTEXT_CHANGED"},  // ideographic and no-break spaces
  };
  for (const auto& c : cases) {
    // A new Machine for each case keeps the folder check below independent of the cases before it.
    Machine machine;
    machine.sign_in(c.sub);
    TestProcess p(machine);
    auto conn = open_account_cache(p.app());
    ASSERT_FALSE(conn.ok());
    EXPECT_EQ(conn.error(), c.error);
    // The refusal comes before any folder is made, so a failed open leaves nothing on disk.
    EXPECT_FALSE(std::filesystem::exists(machine.data_folder() / "accounts"));
  }
}

// One process serves both accounts in turn: each open looks at the account signed in at that
// moment, not at the one the process opened first.
TEST(AccountCache, EachAccountGetsItsOwnFolderNamedByItsDigest) {
  Machine machine;
  TestProcess p(machine);
  for (std::string sub : {"first", " first"}) {  // untrimmed: a leading space is another account
    machine.sign_in(sub);
    auto conn = open_store(p.app());
    EXPECT_EQ(read_account_context_sub(conn).value(), sub);
  }
  // A directory listing has no fixed order, hence the set. The exact comparison also fails if an
  // extra folder appears.
  std::set<std::string> folders;
  for (const auto& e : std::filesystem::directory_iterator(machine.data_folder() / "accounts"))
    folders.insert(e.path().filename().string());
  EXPECT_EQ(folders, (std::set<std::string>{sha256_hex("first"), sha256_hex(" first")}));
}

// A failure while the lock is held may leave the set of prepared paths half changed, so later
// opens in that process are refused with an error value and do not go on with it.
TEST(AccountCache, PoisonedPreparedPathsLockAnswersItsText) {
  Machine machine;
  machine.sign_in("p");
  TestProcess p(machine);
  auto& prepared = cache_process_state(p.app()).prepared_cache_paths;
  try {
    // The guard must still be alive at the throw: it is released while the exception unwinds, and
    // that marks the lock as poisoned.
    auto guard = prepared.mutex.lock();
    throw std::runtime_error("fails while holding");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(open_account_cache(p.app()).error(), "poisoned lock: another task failed inside");
  // A new process starts with a clean lock.
  TestProcess fresh(machine);
  EXPECT_TRUE(open_account_cache(fresh.app()).ok());
}

// An expectation passes only if its generation equals the current one and its sub is non-empty and
// equal, byte for byte, to the signed-in sub.
TEST(AccountGuard, ExpectationMustMatchGenerationAndVerifiedAccount) {
  struct Case {
    std::string name;
    std::optional<std::string> signed_in;
    std::uint64_t generation;
    AccountExpectation expected;
    bool passes;
  };
  // The second row has equal subs and equal generations and is still refused, because an empty sub
  // is no account. The last two rows rule out any folding of case or trimming of spaces.
  const std::vector<Case> cases = {
      {"match", "sub-a", 3, {"sub-a", 3}, true},
      {"empty expected sub", "", 3, {"", 3}, false},
      {"empty expected sub, account signed in", "sub-a", 3, {"", 3}, false},
      {"older generation", "sub-a", 4, {"sub-a", 3}, false},
      {"no verified account", std::nullopt, 3, {"sub-a", 3}, false},
      {"another account", "sub-b", 3, {"sub-a", 3}, false},
      {"case differs", "SUB-A", 3, {"sub-a", 3}, false},
      {"untrimmed", "sub-a ", 3, {"sub-a", 3}, false},
  };
  for (const auto& c : cases) {
    Machine machine;
    machine.sign_in(c.signed_in);
    TestProcess p(machine);
    p.google().account_generation = c.generation;
    auto checked = check_account_expectation(p.app(), p.google(), c.expected);
    EXPECT_EQ(checked.ok(), c.passes) << c.name;
    if (checked.ok()) {
      // The checked result carries the verified sub, which a later open compares again.
      EXPECT_EQ(checked->google_data_sub(), c.expected.google_data_sub) << c.name;
    } else {
      EXPECT_EQ(checked.error(), "ACCOUNT_CONTEXT_CHANGED") << c.name;
    }
  }
}

// A passed check can go stale before the store is opened, so the open that takes the checked
// account reads the signed-in account once more.
TEST(AccountGuard, CheckedChangeCannotLandInTheStoreOfTheNextAccount) {
  Machine machine;
  machine.sign_in("sub-a");
  TestProcess p(machine);
  auto& google = p.google();
  auto checked = check_account_expectation(p.app(), google, {"sub-a", 0});
  ASSERT_TRUE(checked.ok()) << checked.error();
  {
    auto conn = open_account_cache(p.app(), *checked);
    ASSERT_TRUE(conn.ok()) << conn.error();
  }

  // The profile of another account is stored after the guard ran, before the open.
  machine.sign_in("sub-b");
  // Signing in has changed only the stored account and the generation is still 0, so the
  // generation cannot reveal the switch here. Comparing 'sub-a' with the stored 'sub-b' does.
  auto conn = open_account_cache(p.app(), *checked);
  ASSERT_FALSE(conn.ok());
  EXPECT_EQ(conn.error(), "ACCOUNT_CONTEXT_CHANGED");
  // The refused open did not even create the next account's file.
  EXPECT_FALSE(std::filesystem::exists(account_cache_path(machine.data_folder(), "sub-b")));

  // Signed out in between: the checked change is refused the same way.
  machine.sign_in(std::nullopt);
  EXPECT_EQ(open_account_cache(p.app(), *checked).error(), "ACCOUNT_CONTEXT_CHANGED");

  // After the switch completes, the old expectation is stale.
  machine.sign_in("sub-b");
  // The generation goes from 0 to 1. {"sub-b", 0} then fails on its generation alone, and
  // {"sub-b", 1} is the first expectation that matches on both parts.
  google.account_generation++;
  EXPECT_EQ(check_account_expectation(p.app(), google, {"sub-a", 0}).error(), "ACCOUNT_CONTEXT_CHANGED");
  EXPECT_EQ(check_account_expectation(p.app(), google, {"sub-b", 0}).error(), "ACCOUNT_CONTEXT_CHANGED");
  auto next = check_account_expectation(p.app(), google, {"sub-b", 1});
  ASSERT_TRUE(next.ok());
  EXPECT_TRUE(open_account_cache(p.app(), *next).ok());
}

// Several threads race to create and prepare the same file; none may get a busy error or a
// connection to a half-built schema.
TEST(AccountCache, ConcurrentOpensOfANewFileAllGetAPreparedConnection) {
  Machine machine;
  machine.sign_in("busy");
  TestProcess p(machine);
  constexpr int kThreads = 8;
  // Each thread writes only its own slot and the vector is not resized, so no lock is needed.
  std::vector<std::string> errors(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // i is captured by value because the loop goes on changing it; the rest is captured by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, i] {
      auto conn = open_account_cache(p.app());
      if (!conn.ok()) {
        errors[i] = conn.error();
        return;
      }
      // An immediate transaction takes the write lock at begin, so threads compete there and not
      // halfway through their work.
      auto tx = sqlite::Transaction::begin(*conn, sqlite::Transaction::Kind::Immediate);
      // A failed begin is turned into the same Status as a failed insert, so the single check at
      // the end records either one.
      Status s = tx.ok() ? conn->exec("INSERT INTO app_settings (key, value, updated_at) VALUES ('k" +
                                      std::to_string(i) + "', 'v', '1')")
                         : Status(err(tx.error()));
      if (s.ok()) s = tx->commit();
      if (!s.ok()) errors[i] = s.error();
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& e : errors) EXPECT_EQ(e, "");
  auto conn = open_store(p.app());
  // The threads use different keys, k0 to k7, so a count of 8 shows that each commit lasted.
  EXPECT_EQ(single_value(conn, "SELECT COUNT(*) FROM app_settings"), std::to_string(kThreads));
}

// A failing credential store must not be taken for the account seen earlier. It is handled like
// being signed out.
TEST(AccountGuard, UnreadableCredentialStoreReadsAsNoAccount) {
  Machine machine;
  machine.sign_in("sub-a");
  TestProcess p(machine);
  auto checked = check_account_expectation(p.app(), p.google(), {"sub-a", 0});
  ASSERT_TRUE(checked.ok()) << checked.error();
  // The fault has to outlast a single read, because the three calls below each depend on it.
  machine.credentials.fail_next(platform::headless::MemoryCredentials::Call::read, "store unavailable", -1);
  EXPECT_EQ(check_account_expectation(p.app(), p.google(), {"sub-a", 0}).error(), "ACCOUNT_CONTEXT_CHANGED");
  EXPECT_EQ(open_account_cache(p.app(), *checked).error(), "ACCOUNT_CONTEXT_CHANGED");
  // Without an expectation the answer is that no account is connected; with one, as above, it is
  // that the account changed.
  EXPECT_EQ(open_account_cache(p.app()).error(), "GOOGLE_ACCOUNT_NOT_CONNECTED");
  EXPECT_FALSE(std::filesystem::exists(machine.data_folder() / "accounts"));
}
