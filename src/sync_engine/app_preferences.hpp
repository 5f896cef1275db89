#pragma once
// The front end's settings, kept natively as key and text pairs: five keys belong to the
// Google account and live in its store, every other key in the global preferences
// database, which copies the global keys of the single-account layout once.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "sync_engine/task_changes.hpp"
#include "sync_engine/sqlite_db.hpp"

namespace ardun {

class App;

inline constexpr std::string_view kPreferencesFileName = "app_preferences.sqlite3";
inline constexpr std::string_view kLanguageSettingKey = "pellumoLanguage";

using AppSettingsMap = std::map<std::string, std::string>;

// Told of every stored interface language (none counts as "en"); whoever shows labels in
// that language registers it. A failure fails the write after the value was stored.
struct LanguageChangeHook {
  std::function<Status(App& app, const std::string& language)> on_change;
};

// The preferences database in the data folder (both created when missing), after the
// one-time copy of the old global settings.
Result<sqlite::Connection> open_preferences_db(App& app);

// Exactly the five account keys, compared whole and with case.
bool is_account_scoped_setting(std::string_view key);

// With a value, inserts or replaces the row (updated_at now); without one, deletes it.
Status write_app_setting(sqlite::Connection& conn, std::string_view key, const std::optional<std::string>& value);
// Every row of app_settings in either store or in the old database.
Result<AppSettingsMap> read_app_settings(sqlite::Connection& conn);

// "zh" or "en" when stored exactly so; none otherwise, and for every failure.
std::optional<std::string> read_ui_language(App& app);

// sync_app_settings: the preferences, overlaid by the signed-in account's rows when its
// store opens.
Result<AppSettingsMap> load_app_settings(App& app);
// sync_set_app_setting: writes or removes one setting in the store its key belongs to;
// account keys need the caller's expectation to match the signed-in account.
Status store_app_setting(App& app, const std::string& key, const std::optional<std::string>& value,
                         const std::optional<AccountExpectation>& expected);

}  // namespace ardun
