/*
 * Checks how the old single-account database is set aside: it is copied to a backup, the copy is
 * verified, and then the rows of the original are marked as having an unknown owner. Most cases
 * write an old file with `make_old`, run `quarantine`, and look at both files through raw
 * connections. The order matters throughout, because the original may be changed only once a good
 * backup stands beside it. Opening an account store runs the same step first, so a failure here
 * also keeps the store from opening. The counts read afterwards go through the same checks and
 * answer the same errors.
 */
#include "sync_engine/legacy_quarantine.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>

#include "cache_fixture.hpp"
#include "sync_engine/cache_process_state.hpp"
#include "sync_engine/cache_rows.hpp"

using namespace ardun;
using namespace ardun::testing;

namespace {

// The single-account layout: the five tables without owner columns.
constexpr const char* kLegacyTables = R"sql(
  CREATE TABLE task_lists (id TEXT PRIMARY KEY, title TEXT NOT NULL, raw_json TEXT NOT NULL,
    updated_at TEXT NOT NULL, last_synced_at TEXT);
  CREATE TABLE tasks (id TEXT PRIMARY KEY, task_list_id TEXT NOT NULL, title TEXT NOT NULL, notes TEXT, due TEXT,
    status TEXT NOT NULL, parent TEXT, position TEXT, completed INTEGER NOT NULL, completed_at TEXT,
    raw_json TEXT NOT NULL, updated_at TEXT NOT NULL, last_synced_at TEXT);
  CREATE TABLE sync_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
  CREATE TABLE app_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL, updated_at TEXT NOT NULL);
  INSERT INTO task_lists VALUES ('L1', 'Inbox', '{}', '1', '1'), ('L2', 'Work', '{}', '1', '1');
  INSERT INTO tasks (id, task_list_id, title, status, completed, raw_json, updated_at)
    VALUES ('a', 'L1', 'A', 'needsAction', 0, '{}', '1'), ('b', 'L1', 'B', 'needsAction', 0, '{}', '1'),
           ('c', 'L2', 'C', 'completed', 1, '{}', '1');
  INSERT INTO sync_meta VALUES ('lastSyncedAt', '10');
  INSERT INTO app_settings VALUES ('pellumoTheme', 'dark', '1');
  PRAGMA user_version = 1;
)sql";

// This is kept apart from the other tables so that a backup can be made without it. Of its three
// operations, one is completed, which is why the counts below expect 2 for the queue.
constexpr const char* kLegacyQueue = R"sql(
  CREATE TABLE pending_queue (id INTEGER PRIMARY KEY AUTOINCREMENT, operation TEXT NOT NULL, local_id TEXT,
    task_list_id TEXT NOT NULL, task_id TEXT, payload_json TEXT NOT NULL, created_at TEXT NOT NULL,
    attempt_count INTEGER NOT NULL DEFAULT 0, last_error TEXT, sync_status TEXT NOT NULL DEFAULT 'waiting');
  INSERT INTO pending_queue (operation, task_list_id, task_id, payload_json, created_at, sync_status)
    VALUES ('update_task', 'L1', 'a', '{}', '1', 'waiting'), ('delete_task', 'L1', 'b', '{}', '2', 'completed'),
           ('update_task', 'L2', 'c', '{}', '3', 'failed');
)sql";

// No account is signed in here, because the quarantine itself needs none. Tests that open an
// account store sign in on their own.
class Quarantine : public ::testing::Test {
 protected:
  // SQLite creates a missing file but not a missing folder, so the folder has to exist before
  // `make_old` runs.
  Quarantine() { std::filesystem::create_directories(folder()); }

  std::filesystem::path folder() const { return machine_.data_folder(); }
  std::filesystem::path old_path() const { return legacy_cache_path(folder()); }
  std::filesystem::path backup_path() const { return legacy_backup_path(folder()); }

  void make_old(const std::string& sql) {
    // The connection closes when the method returns, so a test can read the file's bytes or let
    // the app open it without a second handle in the way.
    auto conn = open_raw(old_path());
    exec_or_fail(conn, sql);
  }

  // Finds copies that never became the backup. A copy is written under a name with 16 random
  // characters, and a finished run leaves none of them behind.
  std::vector<std::filesystem::path> partial_copies() const {
    std::vector<std::filesystem::path> out;
    const std::regex name("google_tasks_cache\\.pre-accounts-v1\\.sqlite3\\.[A-Za-z0-9]{16}\\.partial");
    for (const auto& e : std::filesystem::directory_iterator(folder()))
      if (std::regex_match(e.path().filename().string(), name)) out.push_back(e.path());
    return out;
  }

  Status quarantine() { return quarantine_legacy_cache(process_.app(), folder()); }

  Machine machine_;
  TestProcess process_{machine_};
};

}  // namespace

TEST_F(Quarantine, NoOldDatabaseIsNothingToDo) {
  ASSERT_TRUE(quarantine().ok());
  EXPECT_FALSE(std::filesystem::exists(old_path()));
  EXPECT_FALSE(std::filesystem::exists(backup_path()));
  auto counts = read_legacy_quarantine_counts(process_.app(), folder());
  ASSERT_TRUE(counts.ok()) << counts.error();
  EXPECT_EQ(*counts, (LegacyQuarantineCounts{0, 0, 0, false}));

  // With no old database there is nothing to compare a backup with, so this file is not opened and
  // its content raises no error. The last member of the counts only tells that a file is there.
  std::ofstream(backup_path()) << "stray";
  EXPECT_EQ(read_legacy_quarantine_counts(process_.app(), folder()).value(), (LegacyQuarantineCounts{0, 0, 0, true}));
}

TEST_F(Quarantine, FirstRunMakesAVerifiedCopyThenMarksEveryRowUnknown) {
  make_old(std::string(kLegacyTables) + kLegacyQueue);
  ASSERT_TRUE(quarantine().ok());

  ASSERT_TRUE(std::filesystem::exists(backup_path()));
  EXPECT_TRUE(partial_copies().empty());
  {
    // The copy is taken before the mark is made, so it still has version 1, the old columns and
    // the queue states as they were.
    auto backup = open_raw(backup_path());
    EXPECT_EQ(run_quick_check(backup).value(), "ok");
    EXPECT_EQ(read_user_version(backup).value(), 1);
    EXPECT_EQ(column_values(backup, "SELECT id || sync_status FROM pending_queue ORDER BY id"),
              (std::vector<std::string>{"1waiting", "2completed", "3failed"}));
    EXPECT_EQ(column_names(backup, "tasks").back(), "last_synced_at");  // the copy keeps the old layout
  }
  auto old_db = open_raw(old_path());
  for (std::string table : {"task_lists", "tasks", "sync_meta", "pending_queue", "app_settings"}) {
    auto names = column_names(old_db, table);
    // Checked first because `names.size() - 2` on a shorter list would wrap around to a huge
    // index.
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[names.size() - 2], "google_data_sub") << table;
    EXPECT_EQ(names.back(), "owner_state") << table;
    // In SQL, NULL joined to a text is NULL, so COALESCE makes the missing owner visible. DISTINCT
    // folds all rows into one value; a single row with another owner or state would add a second.
    EXPECT_EQ(column_values(old_db, "SELECT DISTINCT COALESCE(google_data_sub, '<null>') || owner_state FROM " + table),
              (std::vector<std::string>{"<null>unknown"}))
        << table;
  }
  EXPECT_EQ(column_names(old_db, "legacy_quarantine"),
            (std::vector<std::string>{"schema_version_before", "migrated_at"}));
  auto rows = column_values(old_db, "SELECT schema_version_before || ':' || migrated_at FROM legacy_quarantine");
  ASSERT_EQ(rows.size(), 1u);
  // The 1 before the colon is the version the file had before the mark. The time has to be a
  // number of at least ten digits, so zero or an empty value does not pass.
  EXPECT_TRUE(std::regex_match(rows[0], std::regex("1:[1-9][0-9]{9,}"))) << rows[0];
  EXPECT_EQ(read_user_version(old_db).value(), 2);
  // The data itself is where it was.
  EXPECT_EQ(column_values(old_db, "SELECT title FROM tasks ORDER BY id"), (std::vector<std::string>{"A", "B", "C"}));

  auto counts = read_legacy_quarantine_counts(process_.app(), folder());
  ASSERT_TRUE(counts.ok()) << counts.error();
  // The members are unfinished operations, tasks, task lists and whether the backup exists: 2 of 3
  // operations, 3 tasks, 2 lists.
  EXPECT_EQ(*counts, (LegacyQuarantineCounts{2, 3, 2, true}));
}

TEST_F(Quarantine, MarkedDatabaseIsLeftAloneWithoutLookingAtTheBackup) {
  make_old(std::string(kLegacyTables) + kLegacyQueue);
  ASSERT_TRUE(quarantine().ok());
  const std::string marked = file_bytes(old_path());
  // A damaged or missing backup no longer matters once the mark is made.
  std::filesystem::remove(backup_path());
  // A new process carries nothing over in memory, so the decision to leave the file alone has to
  // come from the mark in the file.
  TestProcess next(machine_);
  ASSERT_TRUE(quarantine_legacy_cache(next.app(), folder()).ok());
  EXPECT_FALSE(std::filesystem::exists(backup_path()));
  // Comparing whole files also catches a rewrite that would leave the rows equal, such as a second
  // entry or a new time in the mark.
  EXPECT_EQ(file_bytes(old_path()), marked);
  EXPECT_EQ(read_legacy_quarantine_counts(next.app(), folder()).value(), (LegacyQuarantineCounts{2, 3, 2, false}));
}

TEST_F(Quarantine, MissingTablesGetNoColumnsAndCountZero) {
  // An old file may have only some of the five tables. The one that is there is marked, the absent
  // ones are not created, and a table outside the five keeps its columns.
  make_old("CREATE TABLE tasks (id TEXT PRIMARY KEY, title TEXT NOT NULL); INSERT INTO tasks VALUES ('x', 'X');"
           "CREATE TABLE unrelated (v TEXT);");
  ASSERT_TRUE(quarantine().ok());
  auto old_db = open_raw(old_path());
  EXPECT_EQ(column_names(old_db, "unrelated"), (std::vector<std::string>{"v"}));
  EXPECT_EQ(single_value(old_db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'pending_queue'"), "0");
  EXPECT_EQ(count_quarantined_rows(old_db, "pending_queue", true).value(), 0u);
  EXPECT_EQ(read_legacy_quarantine_counts(process_.app(), folder()).value(), (LegacyQuarantineCounts{0, 1, 0, true}));
}

TEST_F(Quarantine, QueueWithoutStatusColumnCountsEveryRow) {
  // Without the status column no operation can be known as completed, so both rows count as
  // unfinished.
  make_old("CREATE TABLE pending_queue (id INTEGER PRIMARY KEY, operation TEXT NOT NULL);"
           "INSERT INTO pending_queue (operation) VALUES ('create_task'), ('update_task');");
  ASSERT_TRUE(quarantine().ok());
  EXPECT_EQ(read_legacy_quarantine_counts(process_.app(), folder()).value().quarantined_operations, 2u);
}

// Each failure answers its text, changes nothing of the old file, and is repeated by the
// next attempt while its cause remains.
TEST_F(Quarantine, CopyThatCannotBeMadeLeavesTheOriginalAsItWas) {
  // Each title is 500 random bytes as hex, so 1000 characters, and 200 of them spread the table
  // over many pages. That puts the page damaged below well inside the data and leaves the header
  // readable.
  make_old("CREATE TABLE tasks (id TEXT PRIMARY KEY, title TEXT);"
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
           "INSERT INTO tasks SELECT 't' || i, hex(randomblob(500)) FROM n;");
  {
    // Damage one page in the middle of the table so that reading it whole fails.
    std::fstream f(old_path(), std::ios::in | std::ios::out | std::ios::binary);
    // At SQLite's default page size the offset 4096 * 6 = 24576 is the start of the seventh page.
    // Opening the stream for both reading and writing keeps the rest of the file; writing alone
    // would truncate it.
    f.seekp(4096 * 6);
    f << std::string(4096, '\xff');
  }
  // Read after the block above, because the damage is sure to be on disk only once the stream is
  // closed.
  const std::string before = file_bytes(old_path());
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto s = quarantine();
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), "database disk image is malformed");
  }
  EXPECT_EQ(file_bytes(old_path()), before);
  EXPECT_FALSE(std::filesystem::exists(backup_path()));
}

TEST_F(Quarantine, CopyThatFailsItsCheckStaysBesideTheUntouchedOriginal) {
  // A row that breaks its NOT NULL rule is copied as it is, and quick_check reports it.
  make_old("CREATE TABLE tasks (id TEXT PRIMARY KEY, title TEXT); INSERT INTO tasks VALUES ('t', NULL);"
           "PRAGMA writable_schema = ON;"
           "UPDATE sqlite_master SET sql = 'CREATE TABLE tasks (id TEXT PRIMARY KEY, title TEXT NOT NULL)' "
           "WHERE name = 'tasks';");
  const std::string before = file_bytes(old_path());
  for (std::size_t attempt = 1; attempt <= 2; ++attempt) {
    auto s = quarantine();
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), "Legacy database backup verification failed; original data retained");
    // The failed copies are kept, so there is one after the first attempt and two after the
    // second.
    EXPECT_EQ(partial_copies().size(), attempt);  // each attempt under a new name
  }
  EXPECT_FALSE(std::filesystem::exists(backup_path()));
  EXPECT_EQ(file_bytes(old_path()), before);

  // No account store can be prepared meanwhile.
  machine_.sign_in("someone");
  // Opening the store answers the quarantine's own text, which shows that the step runs before the
  // store is prepared.
  auto conn = open_account_cache(process_.app());
  ASSERT_FALSE(conn.ok());
  EXPECT_EQ(conn.error(), "Legacy database backup verification failed; original data retained");
}

TEST_F(Quarantine, BackupLeftByAnEarlierAttemptMustStillVerifyAndMatch) {
  struct Case {
    std::string name;
    std::function<void(const std::filesystem::path& backup)> make_backup;
    std::string error;
  };
  // The cases follow the checks in order: the file opens as a database, passes quick_check, has
  // the tables of the original, and has the same row counts. The third backup also lacks the queue
  // table, yet it answers the verification error, so the integrity check comes before the search
  // for tables.
  const std::vector<Case> cases = {
      {"not a database", [](const auto& b) { std::ofstream(b) << std::string(4096, 'x'); },
       "file is not a database"},
      {"a folder", [](const auto& b) { std::filesystem::create_directory(b); }, "disk I/O error"},
      {"fails its check",
       [](const auto& b) {
         auto c = open_raw(b);
         // The schema text gains a column that the stored rows do not have. It reads as NULL
         // there, which breaks its NOT NULL rule.
         exec_or_fail(c, std::string(kLegacyTables) +
                             "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = "
                             "'CREATE TABLE sync_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL, extra NOT NULL)' "
                             "WHERE name = 'sync_meta';");
       },
       "Legacy database backup verification failed; original data retained"},
      {"missing a table",
       [](const auto& b) {
         auto c = open_raw(b);
         exec_or_fail(c, kLegacyTables);
       },
       "Legacy database backup is incomplete; original data retained"},
      {"other row counts",
       [](const auto& b) {
         auto c = open_raw(b);
         // The original has three queue rows and this backup two, with everything else equal.
         exec_or_fail(c, std::string(kLegacyTables) + kLegacyQueue + "DELETE FROM pending_queue WHERE id = 3;");
       },
       "Legacy database changed since backup; original data retained"},
  };
  for (const auto& c : cases) {
    // Each case gets its own machine, so a backup or a failed copy from one cannot affect the
    // next.
    Machine machine;
    std::filesystem::create_directories(machine.data_folder());
    const auto old_path = legacy_cache_path(machine.data_folder());
    const auto backup = legacy_backup_path(machine.data_folder());
    {
      auto conn = open_raw(old_path);
      exec_or_fail(conn, std::string(kLegacyTables) + kLegacyQueue);
    }
    c.make_backup(backup);
    const std::string old_before = file_bytes(old_path);
    // A folder has no bytes to compare, so it leaves this text empty and the comparison below is
    // skipped.
    const std::string backup_before = std::filesystem::is_regular_file(backup) ? file_bytes(backup) : "";
    TestProcess p(machine);
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto s = quarantine_legacy_cache(p.app(), machine.data_folder());
      ASSERT_FALSE(s.ok()) << c.name;
      EXPECT_EQ(s.error(), c.error) << c.name;
    }
    EXPECT_EQ(file_bytes(old_path), old_before) << c.name;
    if (!backup_before.empty()) {
      EXPECT_EQ(file_bytes(backup), backup_before) << c.name;
    }
    auto counts = read_legacy_quarantine_counts(p.app(), machine.data_folder());
    ASSERT_FALSE(counts.ok());
    // Counting does not fall back to zeros when the quarantine cannot finish; the caller gets the
    // cause.
    EXPECT_EQ(counts.error(), c.error) << c.name;
  }
}

TEST_F(Quarantine, AccountStoresOpenOnceTheCauseIsGone) {
  make_old(std::string(kLegacyTables) + kLegacyQueue);
  {
    auto b = open_raw(backup_path());
    // The extra row gives the backup two rows in sync_meta where the original has one.
    exec_or_fail(b, std::string(kLegacyTables) + kLegacyQueue + "INSERT INTO sync_meta VALUES ('extra', '1');");
  }
  machine_.sign_in("user");
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(open_account_cache(process_.app()).error(),
              "Legacy database changed since backup; original data retained");
  EXPECT_TRUE(std::filesystem::exists(account_cache_path(folder(), "user")));  // made, not prepared

  // With the stale backup out of the way the next attempt can make a fresh copy, mark the original
  // and go on to prepare the account store, all within one call and in the same process.
  std::filesystem::remove(backup_path());
  auto conn = open_account_cache(process_.app());
  ASSERT_TRUE(conn.ok()) << conn.error();
  EXPECT_EQ(read_user_version(*conn).value(), 2);
  auto old_db = open_raw(old_path());
  // The two refused attempts left no entry; only the run that succeeded wrote one.
  EXPECT_EQ(single_value(old_db, "SELECT COUNT(*) FROM legacy_quarantine"), "1");
  // Nothing of the old file moved into the account store.
  EXPECT_EQ(single_value(*conn, "SELECT COUNT(*) FROM tasks"), "0");
  EXPECT_EQ(single_value(*conn, "SELECT COUNT(*) FROM pending_queue"), "0");
}

TEST_F(Quarantine, FailureInsideTheMarkRollsBackEveryColumn) {
  // An index of that name makes the mark's CREATE TABLE fail after the columns were added.
  make_old(std::string(kLegacyTables) + kLegacyQueue + "CREATE INDEX legacy_quarantine ON tasks (title);");
  auto s = quarantine();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "there is already an index named legacy_quarantine");
  // The backup was complete before the mark began, so rolling back the mark does not remove it.
  EXPECT_TRUE(std::filesystem::exists(backup_path()));
  auto old_db = open_raw(old_path());
  for (std::string table : {"task_lists", "tasks", "sync_meta", "pending_queue", "app_settings"})
    EXPECT_EQ(single_value(old_db, "SELECT COUNT(*) FROM pragma_table_info('" + table +
                                       "') WHERE name IN ('google_data_sub', 'owner_state')"),
              "0")
        << table;
  EXPECT_EQ(read_user_version(old_db).value(), 1);
}

TEST_F(Quarantine, PoisonedLockAnswersItsText) {
  make_old(kLegacyTables);
  // The lock belongs to the process state of this app, so the test has to poison the same app that
  // `quarantine` uses.
  auto& lock = cache_process_state(process_.app()).legacy_quarantine_lock;
  try {
    auto guard = lock.lock();
    throw std::runtime_error("fails while holding");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(quarantine().error(), "poisoned lock: another task failed inside");
  // The lock is taken before any copying starts, so a poisoned one leaves no backup.
  EXPECT_FALSE(std::filesystem::exists(backup_path()));
}
