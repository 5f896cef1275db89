#pragma once
// The archive clean-up: drops completed tasks whose completion lies at or before a
// cutoff of 7 or 30 days ago from the account store only (Google keeps them), and
// records the cutoff so later syncs do not bring them back.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"
#include "sync_engine/task_changes.hpp"
#include "sync_engine/sqlite_db.hpp"

namespace ardun {

class App;

inline constexpr std::string_view kArchiveDaysRefusedText = "Archive cleanup only supports 7 or 30 days";
inline constexpr std::string_view kArchiveCutoffUnavailableText = "Could not calculate archive cleanup cutoff";
inline constexpr std::string_view kArchiveCutoffBeforeEpochText = "second time provided was later than self";

struct ArchivePurgeResult {
  std::uint64_t deleted_count = 0;
  std::string cutoff;  // the requested cutoff, decimal Unix seconds
  bool operator==(const ArchivePurgeResult&) const = default;
};

OrderedJson archive_purge_result_json(const ArchivePurgeResult& result);

// `now` minus `days` whole days, as whole Unix seconds rounded down.
Result<std::uint64_t> archive_cutoff_seconds(std::chrono::system_clock::time_point now, std::uint32_t days);

// Stores the larger of `cutoff` and the stored one as archivePurgedBefore, then deletes
// by it; gives the number of deleted tasks. The two writes commit separately.
Result<std::uint64_t> purge_archived_tasks(sqlite::Connection& conn, std::uint64_t cutoff);

Result<ArchivePurgeResult> run_archive_purge(App& app, std::uint32_t days, const AccountExpectation& expected);

}  // namespace ardun
