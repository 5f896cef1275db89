/*
 * Opens the SQLite cache that belongs to one Google account and brings its schema up to date. Each
 * account has its own file, and the owner is recorded in a single-row table as well as in a column
 * of the data tables. The open_account_cache overloads find the verified account and pass it to
 * open_account_cache_at, which prepares a path once per process state and afterwards only compares
 * the recorded owner. check_account_expectation produces the CheckedAccount that one overload
 * requires.
 */
#include "sync_engine/account_cache.hpp"

#include <system_error>

#include "common/crypto.hpp"
#include "common/text.hpp"
#include "google_tasks/account_state.hpp"
#include "google_tasks/stored_credentials.hpp"
#include "core/app.hpp"
#include "sync_engine/cache_process_state.hpp"
#include "sync_engine/legacy_quarantine.hpp"

namespace ardun {

namespace {

Error context_changed() { return err(std::string(kAccountContextChanged)); }

// The CHECK on the primary key allows one row at most, so a file can name only one owner.
constexpr const char* kCreateAccountContext =
    "CREATE TABLE IF NOT EXISTS account_context (singleton INTEGER PRIMARY KEY CHECK(singleton = 1), "
    "google_data_sub TEXT NOT NULL);";

// Declared columns only: the late ones, the owner column and operation_id come after.
constexpr const char* kCreateDataTables = R"sql(
CREATE TABLE IF NOT EXISTS task_lists (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  raw_json TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  last_synced_at TEXT
);
CREATE TABLE IF NOT EXISTS tasks (
  id TEXT PRIMARY KEY,
  task_list_id TEXT NOT NULL,
  title TEXT NOT NULL,
  notes TEXT,
  due TEXT,
  status TEXT NOT NULL,
  parent TEXT,
  position TEXT,
  completed INTEGER NOT NULL,
  completed_at TEXT,
  raw_json TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  last_synced_at TEXT
);
CREATE TABLE IF NOT EXISTS sync_meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS app_settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS pending_queue (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  operation TEXT NOT NULL,
  local_id TEXT,
  task_list_id TEXT NOT NULL,
  task_id TEXT,
  task_title TEXT,
  payload_json TEXT NOT NULL,
  created_at TEXT NOT NULL,
  attempt_count INTEGER NOT NULL DEFAULT 0,
  last_error TEXT,
  sync_status TEXT NOT NULL DEFAULT 'waiting',
  synced_at TEXT
);
)sql";

// Each may fail with a duplicate-column error on a file that has the column already.
constexpr const char* kLateColumns[] = {
    "ALTER TABLE tasks ADD COLUMN completed_at TEXT;",
    "ALTER TABLE pending_queue ADD COLUMN sync_status TEXT NOT NULL DEFAULT 'waiting';",
    "ALTER TABLE pending_queue ADD COLUMN synced_at TEXT;",
    "ALTER TABLE pending_queue ADD COLUMN task_title TEXT;",
    "ALTER TABLE pending_queue ADD COLUMN analytics_context TEXT;",
    "ALTER TABLE pending_queue ADD COLUMN analytics_sent INTEGER NOT NULL DEFAULT 0;",
};

// Queue rows without a title take it from the cached task, looked up by task_id or, when that is
// NULL, by local_id. With no matching task the title stays NULL, and titles already set are left
// alone.
constexpr const char* kTaskTitleBackfill =
    "UPDATE pending_queue SET task_title = (SELECT tasks.title FROM tasks "
    "WHERE tasks.id = COALESCE(pending_queue.task_id, pending_queue.local_id)) "
    "WHERE task_title IS NULL;";

// A table whose rows carry the owner, with the column that identifies a row within it.
struct OwnedTable {
  const char* name;
  const char* key_column;
};
constexpr OwnedTable kOwnedTables[] = {
    {"task_lists", "id"}, {"tasks", "id"}, {"sync_meta", "key"}, {"app_settings", "key"}, {"pending_queue", "id"},
};

// Adding a NOT NULL column needs a non-null default, so existing rows start with an empty id and
// at once get a random one: 16 bytes written as 32 lowercase hex digits.
constexpr const char* kAddOperationId =
    "ALTER TABLE pending_queue ADD COLUMN operation_id TEXT NOT NULL DEFAULT '';"
    "UPDATE pending_queue SET operation_id = lower(hex(randomblob(16))) WHERE operation_id = '';";

// Inserts must bring their own operation_id, because the column default is the empty string that
// the first trigger rejects. IS NOT also compares NULLs, so a change to or from NULL is caught.
// The sweep moves rows still marked 'syncing' to 'reconciliation'; it belongs to the first
// preparation only, since repeating it on later opens would also catch operations then in
// progress.
constexpr const char* kQueueIdentityAndSweep = R"sql(
CREATE UNIQUE INDEX IF NOT EXISTS pending_operation_identity ON pending_queue (google_data_sub, operation_id);
CREATE TRIGGER IF NOT EXISTS pending_operation_required BEFORE INSERT ON pending_queue
WHEN NEW.operation_id = ''
BEGIN SELECT RAISE(ABORT, 'OPERATION_ID_REQUIRED'); END;
CREATE TRIGGER IF NOT EXISTS pending_operation_immutable
BEFORE UPDATE OF operation_id, operation, payload_json, created_at ON pending_queue
WHEN NEW.operation_id IS NOT OLD.operation_id OR NEW.operation IS NOT OLD.operation
  OR NEW.payload_json IS NOT OLD.payload_json OR NEW.created_at IS NOT OLD.created_at
BEGIN SELECT RAISE(ABORT, 'IMMUTABLE_OPERATION'); END;
CREATE INDEX IF NOT EXISTS pending_queue_status ON pending_queue (sync_status);
UPDATE pending_queue SET sync_status = 'reconciliation',
  last_error = 'REMOTE_RESULT_UNCERTAIN: interrupted operation; retained without automatic resend'
  WHERE sync_status = 'syncing';
PRAGMA user_version = 2;
)sql";

// Ties the owned tables to one account. quoted_sub must already have its quotes doubled, because
// it is placed inside SQL literals: column definitions cannot take bound parameters.
Status bind_owner(sqlite::Connection& conn, const std::string& quoted_sub) {
  for (const auto& t : kOwnedTables) {
    const std::string table = t.name;
    ARDUN_ASSIGN(bool has_owner, table_has_column(conn, table, "google_data_sub"));
    if (!has_owner) {
      // The default assigns rows already in the table to this account, and the CHECK refuses rows
      // for another one.
      ARDUN_TRY(conn.exec("ALTER TABLE " + table + " ADD COLUMN google_data_sub TEXT NOT NULL DEFAULT '" +
                          quoted_sub + "' CHECK(google_data_sub = '" + quoted_sub + "');"));
    }
    // For tasks this creates the index tasks_owner_key on (google_data_sub, id) and the trigger
    // tasks_owner_immutable. It runs even when the column exists, and IF NOT EXISTS makes the
    // repeat harmless.
    ARDUN_TRY(conn.exec("CREATE UNIQUE INDEX IF NOT EXISTS " + table + "_owner_key ON " + table +
                        " (google_data_sub, " + t.key_column + ");" + "CREATE TRIGGER IF NOT EXISTS " + table +
                        "_owner_immutable BEFORE UPDATE OF google_data_sub ON " + table +
                        " WHEN NEW.google_data_sub IS NOT OLD.google_data_sub"
                        " BEGIN SELECT RAISE(ABORT, 'IMMUTABLE_ACCOUNT_OWNER'); END;"));
  }
  return {};
}

// Steps 11 to 22 of the first open: everything inside one deferred transaction.
Status prepare_account_cache(sqlite::Connection& conn, const std::string& sub) {
  // Must come before the transaction, as SQLite cannot switch to WAL mode inside one.
  ARDUN_TRY(conn.exec("PRAGMA journal_mode=WAL;"));
  ARDUN_ASSIGN(auto tx, sqlite::Transaction::begin(conn));
  ARDUN_TRY(conn.exec(kCreateAccountContext));
  {
    // OR IGNORE keeps an owner recorded earlier. Reading the row back then tells the cases apart:
    // a new file returns sub, while a file of another account returns a different value and is
    // refused before any data table is touched.
    ARDUN_ASSIGN(auto insert, sqlite::Statement::prepare(
                                  conn, "INSERT OR IGNORE INTO account_context (singleton, google_data_sub) "
                                        "VALUES (1, ?1)"));
    ARDUN_TRY(insert.bind_text(1, sub));
    ARDUN_TRY(insert.run());
  }
  ARDUN_ASSIGN(auto owner, read_account_context_sub(conn));
  if (owner != sub) return context_changed();
  ARDUN_TRY(create_cache_schema(conn));
  ARDUN_TRY(bind_owner(conn, quote_sql_literal(sub)));
  ARDUN_ASSIGN(bool has_operation_id, table_has_column(conn, "pending_queue", "operation_id"));
  // Needs pending_queue from create_cache_schema, and must precede the next step, whose unique
  // index and triggers name operation_id. That index also uses the owner column added by
  // bind_owner.
  if (!has_operation_id) ARDUN_TRY(conn.exec(kAddOperationId));
  ARDUN_TRY(conn.exec(kQueueIdentityAndSweep));
  return tx.commit();
}

}  // namespace

// The digest gives a folder name of fixed length and plain hex digits, whatever characters the
// account id holds.
std::string account_key(std::string_view google_data_sub) { return sha256_hex(google_data_sub); }

std::filesystem::path account_cache_path(const std::filesystem::path& app_data_folder,
                                         std::string_view google_data_sub) {
  return app_data_folder / "accounts" / account_key(google_data_sub) / kCacheFileName;
}

Result<sqlite::Connection> open_account_cache(App& app) {
  ARDUN_ASSIGN(auto folder, resolve_app_data_folder(app));
  auto sub = current_verified_sub(app);
  if (!sub) return err(std::string(kGoogleAccountNotConnected));
  return open_account_cache_at(cache_process_state(app), folder, *sub);
}

Result<sqlite::Connection> open_account_cache(App& app, const CheckedAccount& checked) {
  ARDUN_ASSIGN(auto folder, resolve_app_data_folder(app));
  auto sub = current_verified_sub(app);
  // The account may have changed since the guard ran: never open another one's store.
  if (!sub || *sub != checked.google_data_sub()) return context_changed();
  return open_account_cache_at(cache_process_state(app), folder, checked.google_data_sub());
}

// Opens the file for sub, creating folders and file as needed, and prepares it on the first open
// of its path. A blank sub is refused before anything is created on disk.
Result<sqlite::Connection> open_account_cache_at(CacheProcessState& process,
                                                 const std::filesystem::path& app_data_folder,
                                                 const std::string& sub) {
  if (trim_unicode_white_space(sub).empty()) return context_changed();
  const std::filesystem::path path = account_cache_path(app_data_folder, sub);
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return err(ec.message());

  ARDUN_ASSIGN(auto conn, sqlite::Connection::open(path, sqlite::read_write_create_flags()));
  ARDUN_TRY(conn.set_busy_timeout_ms(kCacheBusyTimeoutMs));

  auto& prepared = process.prepared_cache_paths;
  // Held to the end of the function, so two threads opening the same new path cannot both prepare
  // it; the second finds the path recorded and takes the short way.
  ARDUN_ASSIGN(auto guard, prepared.mutex.lock());
  if (prepared.paths.count(path)) {
    ARDUN_ASSIGN(auto owner, read_account_context_sub(conn));
    if (owner != sub) return context_changed();
    return conn;
  }

  // A failed quarantine leaves the path out, so every later open tries it again.
  ARDUN_TRY(quarantine_legacy_cache(process, app_data_folder));
  ARDUN_TRY(prepare_account_cache(conn, sub));
  // Recorded only after the commit succeeded, so a failed preparation is attempted again on the
  // next open.
  prepared.paths.insert(path);
  return conn;
}

// Both the generation and the account must still match. If the caller expects generation 3 and the
// state is at 4, the call is refused even when the account id is the same.
Result<CheckedAccount> check_account_expectation(App& app, GoogleTasksState& state,
                                                 const AccountExpectation& expected) {
  if (expected.google_data_sub.empty()) return context_changed();
  if (expected.account_generation != state.account_generation.load()) return context_changed();
  auto verified = current_verified_sub(app);
  if (!verified) return context_changed();
  if (*verified != expected.google_data_sub) return context_changed();
  return CheckedAccount(std::move(*verified));
}

Result<std::string> read_account_context_sub(sqlite::Connection& conn) {
  return sqlite::query_single_text(conn, "SELECT google_data_sub FROM account_context WHERE singleton = 1");
}

// table_info yields one row per column with the name at index 1, and no rows for an unknown table,
// which therefore gives false. The table name goes into the SQL unquoted, so pass fixed names
// only.
Result<bool> table_has_column(sqlite::Connection& conn, std::string_view table, std::string_view column) {
  ARDUN_ASSIGN(auto stmt, sqlite::Statement::prepare(conn, "PRAGMA table_info(" + std::string(table) + ")"));
  while (true) {
    ARDUN_ASSIGN(bool row, stmt.step());
    if (!row) return false;
    ARDUN_ASSIGN(auto name, stmt.column_text(1));
    if (name == column) return true;
  }
}

// Doubles single quotes, so a'b becomes a''b. The surrounding quotes are not added; the caller
// writes them.
std::string quote_sql_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  return out;
}

// CREATE TABLE IF NOT EXISTS leaves an older table as it is, so columns it lacks arrive through
// kLateColumns. On a new file four of the six statements meet existing columns, and only the two
// analytics columns are added. The backfill comes last because it needs task_title.
Status create_cache_schema(sqlite::Connection& conn) {
  ARDUN_TRY(conn.exec(kCreateDataTables));
  for (const char* statement : kLateColumns) {
    (void)conn.exec(statement);  // present already: the duplicate-column error is expected
  }
  return conn.exec(kTaskTitleBackfill);
}

}  // namespace ardun
