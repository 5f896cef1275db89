/*
 * Takes the old cache file out of use without losing its rows, and counts what was set aside.
 * Under the process's quarantine lock the file is copied, the copy is checked and compared, and
 * only then are the old tables tagged with an owner_state of 'unknown' and a marker table added. A
 * failure before that last commit leaves the file unmarked, so the next call starts over and
 * reuses a finished backup. Asking for the counts runs the quarantine first, since the counts
 * depend on the tags it adds.
 */
#include "sync_engine/legacy_quarantine.hpp"

#include <system_error>

#include "common/random.hpp"
#include "sync_engine/account_cache.hpp"
#include "sync_engine/cache_process_state.hpp"
#include "sync_engine/cache_rows.hpp"

namespace ardun {

namespace {

struct LegacyTable {
  const char* name;
  const char* key_column;
};
constexpr LegacyTable kLegacyTables[] = {
    {"task_lists", "id"}, {"tasks", "id"}, {"sync_meta", "key"}, {"pending_queue", "id"}, {"app_settings", "key"},
};

// A missing file sets ec as well, so false means either absent or not reachable.
bool status_readable(const std::filesystem::path& path) {
  std::error_code ec;
  (void)std::filesystem::status(path, ec);
  return !ec;
}

Result<bool> table_exists(sqlite::Connection& conn, const LegacyTable& t) {
  // Probing for the key column means a table of the right name but without that column is treated
  // as absent.
  return table_has_column(conn, t.name, t.key_column);
}

Result<std::int64_t> count_rows(sqlite::Connection& conn, const char* table) {
  // SQLite cannot bind a table name as a parameter, so it is joined into the text and has to be a
  // plain identifier, as those in kLegacyTables are.
  return sqlite::query_single_int64(conn, std::string("SELECT COUNT(*) FROM ") + table);
}

// Opens a copy read-only and requires quick_check to say exactly "ok".
Result<sqlite::Connection> open_verified_copy(const std::filesystem::path& path) {
  ARDUN_ASSIGN(auto conn, sqlite::Connection::open(path, sqlite::read_only_flags()));
  ARDUN_ASSIGN(auto first, run_quick_check(conn));
  if (first != "ok") return err(std::string(kBackupVerificationFailed));
  return conn;
}

Status make_backup(sqlite::Connection& old_db, const std::filesystem::path& folder) {
  const std::filesystem::path backup = legacy_backup_path(folder);
  // A fresh name each attempt: a copy that failed its check stays for inspection.
  std::filesystem::path partial = backup;
  // += extends the file name instead of adding a path level, so the partial copy lies in the same
  // folder and the rename stays a plain change of name.
  partial += "." + random_alphanumeric_16() + ".partial";
  {
    // VACUUM INTO cannot run inside a transaction, so the backup has to be made before
    // mark_quarantined begins one.
    ARDUN_ASSIGN(auto vacuum, sqlite::Statement::prepare(old_db, "VACUUM INTO ?1"));
    ARDUN_TRY(vacuum.bind_text(1, partial.native()));
    ARDUN_TRY(vacuum.run());
  }
  {
    // Opened only for its check; the block closes the copy again before it is renamed.
    ARDUN_ASSIGN(auto copy, open_verified_copy(partial));
  }
  std::error_code ec;
  // The final name appears only once the copy has passed, so quarantine_locked can take a file of
  // that name as a finished backup.
  std::filesystem::rename(partial, backup, ec);
  if (ec) return err(ec.message());
  return {};
}

Status compare_with_backup(sqlite::Connection& old_db, sqlite::Connection& backup) {
  for (const auto& t : kLegacyTables) {
    ARDUN_ASSIGN(bool in_old, table_exists(old_db, t));
    if (!in_old) continue;
    ARDUN_ASSIGN(bool in_backup, table_exists(backup, t));
    if (!in_backup) return err(std::string(kBackupIncomplete));
    ARDUN_ASSIGN(auto old_count, count_rows(old_db, t.name));
    ARDUN_ASSIGN(auto backup_count, count_rows(backup, t.name));
    // Only row counts are compared: 12 tasks against 12 pass, 13 against 12 stop the quarantine
    // before anything is tagged.
    if (old_count != backup_count) return err(std::string(kChangedSinceBackup));
  }
  return {};
}

Status mark_quarantined(sqlite::Connection& old_db, std::int64_t version_before) {
  // The new columns, the marker table and user_version take effect together at the commit, so the
  // marker never stands beside half-tagged tables.
  ARDUN_ASSIGN(auto tx, sqlite::Transaction::begin(old_db));
  for (const auto& t : kLegacyTables) {
    ARDUN_ASSIGN(bool exists, table_exists(old_db, t));
    if (!exists) continue;
    const std::string table = t.name;
    ARDUN_ASSIGN(bool has_sub, table_has_column(old_db, table, "google_data_sub"));
    if (!has_sub) ARDUN_TRY(old_db.exec("ALTER TABLE " + table + " ADD COLUMN google_data_sub TEXT;"));
    ARDUN_ASSIGN(bool has_state, table_has_column(old_db, table, "owner_state"));
    if (!has_state) {
      // Rows already present read as 'unknown' through the default, which is what
      // count_quarantined_rows looks for. SQLite also demands a non-null default when it adds a
      // NOT NULL column.
      ARDUN_TRY(old_db.exec("ALTER TABLE " + table + " ADD COLUMN owner_state TEXT NOT NULL DEFAULT 'unknown';"));
    }
  }
  ARDUN_TRY(old_db.exec("CREATE TABLE legacy_quarantine (schema_version_before INTEGER NOT NULL, "
                        "migrated_at TEXT NOT NULL);"));
  {
    ARDUN_ASSIGN(auto insert, sqlite::Statement::prepare(
                                  old_db, "INSERT INTO legacy_quarantine (schema_version_before, migrated_at) "
                                          "VALUES (?1, ?2)"));
    ARDUN_TRY(insert.bind_int64(1, version_before));
    ARDUN_TRY(insert.bind_text(2, now_unix_seconds_text()));
    ARDUN_TRY(insert.run());
  }
  ARDUN_TRY(old_db.exec("PRAGMA user_version = 2;"));
  return tx.commit();
}

// The caller holds legacy_quarantine_lock.
Status quarantine_locked(CacheProcessState& process, const std::filesystem::path& folder) {
  const std::filesystem::path old_path = legacy_cache_path(folder);
  // Checked before opening, because the create flag would otherwise leave an empty database where
  // there was none.
  if (!status_readable(old_path)) return {};
  ARDUN_ASSIGN(auto old_db, sqlite::Connection::open(old_path, sqlite::read_write_create_flags()));
  ARDUN_TRY(old_db.set_busy_timeout_ms(5000));
  ARDUN_ASSIGN(auto marked, sqlite::query_single_int64(
                                old_db, "SELECT COUNT(*) FROM sqlite_master "
                                        "WHERE type = 'table' AND name = 'legacy_quarantine'"));
  // The marker ends every later call here, before the kept connections are closed.
  if (marked > 0) return {};
  // Copies and renames follow: no kept connection stays open across them.
  process.connections.close_all();
  // Read now because mark_quarantined overwrites user_version with 2.
  ARDUN_ASSIGN(auto version_before, read_user_version(old_db));

  const std::filesystem::path backup_path = legacy_backup_path(folder);
  if (!status_readable(backup_path)) ARDUN_TRY(make_backup(old_db, folder));
  {
    // Also checks a backup that an earlier attempt left behind.
    ARDUN_ASSIGN(auto backup, open_verified_copy(backup_path));
    ARDUN_TRY(compare_with_backup(old_db, backup));
  }
  return mark_quarantined(old_db, version_before);
}

}  // namespace

std::filesystem::path legacy_cache_path(const std::filesystem::path& folder) { return folder / kCacheFileName; }

std::filesystem::path legacy_backup_path(const std::filesystem::path& folder) {
  return folder / kLegacyBackupFileName;
}

Status quarantine_legacy_cache(CacheProcessState& process, const std::filesystem::path& folder) {
  // Held until the work is done, so a second caller waits and then finds the marker.
  ARDUN_ASSIGN(auto guard, process.legacy_quarantine_lock.lock());
  return quarantine_locked(process, folder);
}

Status quarantine_legacy_cache(App& app, const std::filesystem::path& folder) {
  return quarantine_legacy_cache(cache_process_state(app), folder);
}

Result<LegacyQuarantineCounts> read_legacy_quarantine_counts(CacheProcessState& process,
                                                             const std::filesystem::path& folder) {
  ARDUN_TRY(quarantine_legacy_cache(process, folder));
  LegacyQuarantineCounts counts;
  counts.backup_present = status_readable(legacy_backup_path(folder));
  const std::filesystem::path old_path = legacy_cache_path(folder);
  // Without an old file the counts stay zero, though backup_present may still be true.
  if (!status_readable(old_path)) return counts;
  ARDUN_ASSIGN(auto old_db, sqlite::Connection::open(old_path, sqlite::read_only_flags()));
  ARDUN_ASSIGN(counts.quarantined_operations, count_quarantined_rows(old_db, "pending_queue", true));
  ARDUN_ASSIGN(counts.quarantined_tasks, count_quarantined_rows(old_db, "tasks", false));
  ARDUN_ASSIGN(counts.quarantined_task_lists, count_quarantined_rows(old_db, "task_lists", false));
  return counts;
}

Result<LegacyQuarantineCounts> read_legacy_quarantine_counts(App& app, const std::filesystem::path& folder) {
  return read_legacy_quarantine_counts(cache_process_state(app), folder);
}

Result<std::uint64_t> count_quarantined_rows(sqlite::Connection& conn, std::string_view table,
                                             bool leave_out_completed) {
  ARDUN_ASSIGN(bool has_state, table_has_column(conn, table, "owner_state"));
  // An untagged table holds nothing quarantined, and neither does a missing one.
  if (!has_state) return std::uint64_t{0};
  std::string filter;
  if (leave_out_completed) {
    ARDUN_ASSIGN(bool has_status, table_has_column(conn, table, "sync_status"));
    // With 10 tagged rows of which 7 are completed, the queue counts 3. A queue without
    // sync_status counts all its tagged rows.
    if (has_status) filter = " AND sync_status <> 'completed'";
  }
  ARDUN_ASSIGN(auto count, sqlite::query_single_int64(conn, "SELECT COUNT(*) FROM " + std::string(table) +
                                                              " WHERE owner_state = 'unknown'" + filter));
  return static_cast<std::uint64_t>(count);
}

Result<std::string> run_quick_check(sqlite::Connection& conn) {
  // A sound database answers with the single row "ok", so one text is enough to decide.
  return sqlite::query_single_text(conn, "PRAGMA quick_check");
}

std::string random_alphanumeric_16() { return random_alphanumeric(16); }

}  // namespace ardun
