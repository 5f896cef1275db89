#pragma once
// The account store: one SQLite database per Google account, bound for ever to the
// account that made it. Every operation opens its own connection here and drops it when
// done; the first open of a file in a process prepares it (schema, owner binding, sweep).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "sync_engine/task_changes.hpp"
#include "sync_engine/sqlite_db.hpp"

namespace ardun {

class App;
struct GoogleTasksState;
struct CacheProcessState;

inline constexpr std::string_view kAccountContextChanged = "ACCOUNT_CONTEXT_CHANGED";
inline constexpr std::string_view kGoogleAccountNotConnected = "GOOGLE_ACCOUNT_NOT_CONNECTED";
inline constexpr std::string_view kCacheFileName = "google_tasks_cache.sqlite3";
inline constexpr std::string_view kInterruptedOperationText =
    "REMOTE_RESULT_UNCERTAIN: interrupted operation; retained without automatic resend";
inline constexpr int kCacheBusyTimeoutMs = 5000;

// The account that check_account_expectation verified. Only the guard makes one, so an
// open given one can refuse to land in another account's store.
class CheckedAccount {
 public:
  const std::string& google_data_sub() const { return sub_; }

 private:
  friend Result<CheckedAccount> check_account_expectation(App&, GoogleTasksState&, const AccountExpectation&);
  explicit CheckedAccount(std::string sub) : sub_(std::move(sub)) {}
  std::string sub_;
};

// sha256_hex of the sub's bytes, untrimmed.
std::string account_key(std::string_view google_data_sub);
// <folder>/accounts/<account key>/google_tasks_cache.sqlite3
std::filesystem::path account_cache_path(const std::filesystem::path& app_data_folder,
                                         std::string_view google_data_sub);

// Opens the signed-in account's store, prepared in this process. For commands without
// an expectation to check (the sync run, the snapshot without one).
Result<sqlite::Connection> open_account_cache(App& app);
// Opens the store of the account the guard checked; "ACCOUNT_CONTEXT_CHANGED" when the
// signed-in account is no longer that one.
Result<sqlite::Connection> open_account_cache(App& app, const CheckedAccount& checked);

// The open itself for a known folder and verified sub (steps after the account lookup).
Result<sqlite::Connection> open_account_cache_at(CacheProcessState& process,
                                                 const std::filesystem::path& app_data_folder,
                                                 const std::string& google_data_sub);

// The account guard of every account-bound command: run under the shared account lock,
// before any write. Fails only with "ACCOUNT_CONTEXT_CHANGED".
Result<CheckedAccount> check_account_expectation(App& app, GoogleTasksState& state,
                                                 const AccountExpectation& expected);

Result<std::string> read_account_context_sub(sqlite::Connection& conn);
// `table` and `column` are fixed names of ours; they are not quoted.
Result<bool> table_has_column(sqlite::Connection& conn, std::string_view table, std::string_view column);
// Doubles every single quote; adds no surrounding quotes.
std::string quote_sql_literal(std::string_view text);
// The five data tables, the late columns and the task-title back-fill.
Status create_cache_schema(sqlite::Connection& conn);

}  // namespace ardun
