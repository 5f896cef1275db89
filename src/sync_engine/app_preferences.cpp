/*
 * Keeps the front end's settings as key and text rows in two stores: a global preferences
 * database, and the account store for the keys listed in kAccountScopedKeys. Opening the
 * preferences database creates the table and, while user_version is still 0, copies the global
 * rows of the old database in the same transaction that sets the version to 1. Loads and stores
 * hold the account lock from start to end; a load lays account rows over the preferences, a store
 * picks one database by key. The old value is read before the write, since the change tracking at
 * the end compares the two.
 */
#include "sync_engine/app_preferences.hpp"

#include <filesystem>
#include <system_error>

#include "analytics/task_events.hpp"
#include "common/random.hpp"
#include "google_tasks/account_state.hpp"
#include "core/app.hpp"
#include "shell/tray.hpp"
#include "sync_engine/account_cache.hpp"
#include "sync_engine/cache_rows.hpp"

namespace ardun {

namespace {

constexpr const char* kCreateSettings =
    "CREATE TABLE IF NOT EXISTS app_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL, updated_at TEXT NOT NULL);";

constexpr std::string_view kAccountScopedKeys[] = {
    "pellumoListColors", "pellumoListCustomColors", "pellumoTaskPriorities", "pellumoTaskActivityHistory",
    "pellumoSelectedCalendarIds",
};

constexpr int kPreferencesBusyTimeoutMs = 5000;

// A missing file gives false instead of an error, so on a fresh data folder the one-time copy has
// nothing to read and the preferences database is simply stamped.
bool file_metadata_readable(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(status);
}

// The global rows of the single-account database, copied inside the caller's transaction.
Status copy_legacy_global_settings(sqlite::Connection& prefs, const std::filesystem::path& legacy) {
  ARDUN_ASSIGN(auto old, sqlite::Connection::open(legacy, sqlite::read_only_flags()));
  // An old database without this column counts as having nothing to copy; the caller still stamps
  // the version, so it is not looked at again.
  ARDUN_ASSIGN(bool has_key, table_has_column(old, "app_settings", "key"));
  if (!has_key) return {};
  ARDUN_ASSIGN(auto rows, read_app_settings(old));
  for (const auto& [key, value] : rows) {
    // An account key copied here would show up for whichever account is signed in, because
    // load_app_settings starts from the preferences.
    if (is_account_scoped_setting(key)) continue;
    ARDUN_TRY(write_app_setting(prefs, key, value));
  }
  return {};
}

// The copied rows and the version stamp commit together. If a step fails before the commit, the
// version stays 0 and the next open tries the copy again.
Status run_one_time_copy(sqlite::Connection& prefs, const std::filesystem::path& folder) {
  ARDUN_ASSIGN(auto tx, sqlite::Transaction::begin(prefs));
  const auto legacy = folder / kCacheFileName;
  if (file_metadata_readable(legacy)) ARDUN_TRY(copy_legacy_global_settings(prefs, legacy));
  ARDUN_TRY(prefs.exec("PRAGMA user_version = 1"));
  return tx.commit();
}

Result<std::optional<std::string>> read_setting_value(sqlite::Connection& conn, std::string_view key) {
  ARDUN_ASSIGN(auto stmt, sqlite::Statement::prepare(conn, "SELECT value FROM app_settings WHERE key = ?1"));
  ARDUN_TRY(stmt.bind_text(1, key));
  ARDUN_ASSIGN(bool row, stmt.step());
  if (!row) return std::optional<std::string>();
  ARDUN_ASSIGN(auto value, stmt.column_text(0));
  return std::optional<std::string>(std::move(value));
}

}  // namespace

Result<sqlite::Connection> open_preferences_db(App& app) {
  ARDUN_ASSIGN(auto folder, resolve_app_data_folder(app));
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // Only the error code counts: create_directories also returns false when the folder already
  // exists, which is fine here.
  if (ec) return err(ec.message());
  ARDUN_ASSIGN(auto conn, sqlite::Connection::open(folder / kPreferencesFileName, sqlite::read_write_create_flags()));
  ARDUN_TRY(conn.set_busy_timeout_ms(kPreferencesBusyTimeoutMs));
  // The table must exist before the one-time copy writes to it and before callers read from it.
  ARDUN_TRY(conn.exec(kCreateSettings));
  ARDUN_ASSIGN(auto version, read_user_version(conn));
  if (version != 0) return conn;
  ARDUN_TRY(run_one_time_copy(conn, folder));
  return conn;
}

bool is_account_scoped_setting(std::string_view key) {
  for (std::string_view k : kAccountScopedKeys)
    if (k == key) return true;
  return false;
}

// A missing value and an empty text differ: the first deletes the row, the second is stored as a
// row. Deleting a key that has no row succeeds.
Status write_app_setting(sqlite::Connection& conn, std::string_view key, const std::optional<std::string>& value) {
  if (!value) {
    ARDUN_ASSIGN(auto del, sqlite::Statement::prepare(conn, "DELETE FROM app_settings WHERE key = ?1"));
    ARDUN_TRY(del.bind_text(1, key));
    return del.run();
  }
  ARDUN_ASSIGN(auto upsert, sqlite::Statement::prepare(
                                conn, "INSERT INTO app_settings (key, value, updated_at) VALUES (?1, ?2, ?3) "
                                      "ON CONFLICT(key) DO UPDATE SET value = excluded.value, "
                                      "updated_at = excluded.updated_at"));
  ARDUN_TRY(upsert.bind_text(1, key));
  ARDUN_TRY(upsert.bind_text(2, *value));
  ARDUN_TRY(upsert.bind_text(3, now_unix_seconds_text()));
  return upsert.run();
}

Result<AppSettingsMap> read_app_settings(sqlite::Connection& conn) {
  ARDUN_ASSIGN(auto stmt, sqlite::Statement::prepare(conn, "SELECT key, value FROM app_settings"));
  AppSettingsMap map;
  while (true) {
    ARDUN_ASSIGN(bool row, stmt.step());
    if (!row) return map;
    ARDUN_ASSIGN(auto key, stmt.column_text(0));
    ARDUN_ASSIGN(auto value, stmt.column_text(1));
    map[std::move(key)] = std::move(value);
  }
}

std::optional<std::string> read_ui_language(App& app) {
  auto conn = open_preferences_db(app);
  if (!conn.ok()) return std::nullopt;
  auto value = read_setting_value(*conn, kLanguageSettingKey);
  if (!value.ok() || !*value) return std::nullopt;
  // The match is exact, so a stored "EN" or "zh-CN" gives none.
  if (**value == "zh" || **value == "en") return **value;
  return std::nullopt;
}

Result<AppSettingsMap> load_app_settings(App& app) {
  GoogleTasksState& state = get_google_tasks_state(app);
  ARDUN_ASSIGN(auto account_guard, read_account_lock(state));
  AppSettingsMap settings;
  {
    // The inner scope drops the preferences connection before the account store is opened; the
    // rows are already copied into the map.
    ARDUN_ASSIGN(auto prefs, open_preferences_db(app));
    ARDUN_ASSIGN(settings, read_app_settings(prefs));
  }
  auto store = open_account_cache(app);
  if (!store.ok()) return settings;  // no usable account store: the preferences alone
  // Failing to open the store is tolerated, but once it is open a failed read fails the whole load
  // rather than returning half the settings.
  ARDUN_ASSIGN(auto account_rows, read_app_settings(*store));
  for (auto& [key, value] : account_rows) settings[key] = std::move(value);
  return settings;
}

Status store_app_setting(App& app, const std::string& key, const std::optional<std::string>& value,
                         const std::optional<AccountExpectation>& expected) {
  GoogleTasksState& state = get_google_tasks_state(app);
  ARDUN_ASSIGN(auto account_guard, read_account_lock(state));
  sqlite::Connection conn;
  if (is_account_scoped_setting(key)) {
    // An account key without an expectation is refused before either database is opened.
    if (!expected) return err(std::string(kAccountContextChanged));
    ARDUN_ASSIGN(auto checked, check_account_expectation(app, state, *expected));
    ARDUN_ASSIGN(conn, open_account_cache(app, checked));
  } else {
    ARDUN_ASSIGN(conn, open_preferences_db(app));
  }
  ARDUN_ASSIGN(auto previous, read_setting_value(conn, key));
  ARDUN_TRY(write_app_setting(conn, key, value));
  // A removed language relabels the menu as "en". The row is already written here, so an error
  // returned from this line does not undo it, and it skips the tracking below.
  if (key == kLanguageSettingKey) ARDUN_TRY(relabel_tray_menu(app, value.value_or("en")));
  // Tracked only when a stored value existed and changed: "zh" to "en" or "zh" to removed counts,
  // while "zh" to "zh" or a first store does not.
  if (previous && (!value || *value != *previous)) track_setting_change(app, key, value);
  return {};
}

}  // namespace ardun
