#pragma once
// The database of the single-account layout (google_tasks_cache.sqlite3 directly in the
// data folder) is never merged into an account store: it gets a verified copy once, then
// every row is marked as owned by an unknown account and the mark recorded in the file.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "sync_engine/sqlite_db.hpp"

namespace ardun {

class App;
struct CacheProcessState;

inline constexpr std::string_view kLegacyBackupFileName = "google_tasks_cache.pre-accounts-v1.sqlite3";
inline constexpr std::string_view kBackupVerificationFailed =
    "Legacy database backup verification failed; original data retained";
inline constexpr std::string_view kBackupIncomplete = "Legacy database backup is incomplete; original data retained";
inline constexpr std::string_view kChangedSinceBackup =
    "Legacy database changed since backup; original data retained";

struct LegacyQuarantineCounts {
  std::uint64_t quarantined_operations = 0;
  std::uint64_t quarantined_tasks = 0;
  std::uint64_t quarantined_task_lists = 0;
  bool backup_present = false;

  bool operator==(const LegacyQuarantineCounts&) const = default;
};

std::filesystem::path legacy_cache_path(const std::filesystem::path& app_data_folder);
std::filesystem::path legacy_backup_path(const std::filesystem::path& app_data_folder);

// Does nothing once the old file carries its mark or when there is none. The original
// is changed only inside one transaction, after its copy verified.
Status quarantine_legacy_cache(CacheProcessState& process, const std::filesystem::path& app_data_folder);
Status quarantine_legacy_cache(App& app, const std::filesystem::path& app_data_folder);

Result<LegacyQuarantineCounts> read_legacy_quarantine_counts(CacheProcessState& process,
                                                             const std::filesystem::path& app_data_folder);
Result<LegacyQuarantineCounts> read_legacy_quarantine_counts(App& app, const std::filesystem::path& app_data_folder);

// `table` is one of our fixed names.
Result<std::uint64_t> count_quarantined_rows(sqlite::Connection& conn, std::string_view table,
                                             bool leave_out_completed);
// The first row of "PRAGMA quick_check"; no row is an error.
Result<std::string> run_quick_check(sqlite::Connection& conn);
std::string random_alphanumeric_16();

}  // namespace ardun
