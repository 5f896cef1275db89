#pragma once
// The push of a sync run: the queued local changes up to the run's batch bound, one row
// at a time in ascending id, replayed against Google. A row that may have failed in
// passing is tried again in the same push after 1, 2 and 4 seconds, except a creation,
// whose outcome on Google is then unknown and which is set aside for review rather than
// sent twice. The push stops at the first row it cannot finish.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/result.hpp"
#include "sync_engine/sqlite_db.hpp"

namespace ardun {

class App;
class TaskRemote;

inline constexpr std::string_view kUnknownSyncOperation = "UNKNOWN_SYNC_OPERATION";
// `last_error` of a create set aside, and the push's answer then.
inline constexpr std::string_view kRemoteResultUncertainRowText =
    "REMOTE_RESULT_UNCERTAIN: check remote Tasks before any retry";
inline constexpr std::string_view kRemoteResultUncertainPushText =
    "REMOTE_RESULT_UNCERTAIN: operation retained for remote review; automatic resend paused";
inline constexpr std::uint64_t kPushRetryDelaysSeconds[3] = {1, 2, 4};

// One row of the batch as the push reads it.
struct PushRecord {
  std::int64_t id = 0;
  std::string operation;
  std::optional<std::string> local_id;
  std::string task_list_id;
  std::optional<std::string> task_id;
  std::string payload_json;
  std::string google_data_sub;
  std::string operation_id;
};

// "local-" id -> Google's id, for the tasks this push created.
using LocalIdMap = std::unordered_map<std::string, std::string>;

// `processed` grows by one for every row whose operation succeeded, also when the push
// ends in error afterwards.
Status push_pending_batch(App& app, sqlite::Connection& conn, TaskRemote& remote,
                          std::optional<std::int64_t> batch_bound, std::uint64_t& processed);

// One attempt of one row; true when Google was called.
Result<bool> push_operation(sqlite::Connection& conn, TaskRemote& remote, LocalIdMap& map, PushRecord r);

// Columns in the order of the batch query.
Result<PushRecord> map_pending_rows(const sqlite::Statement& row);
std::optional<std::string> lookup_mapped_id(const LocalIdMap& map, std::string id);

// Google's id for a local id: this push's map first, then the create row of that local
// id that reached Google in an earlier push (its `task_id` holds Google's id). Any other
// id, and a local id never sent, come back unchanged.
Result<std::string> resolve_task_id(sqlite::Connection& conn, const LocalIdMap& map, const std::string& id);

Status mark_operation_pushed(sqlite::Connection& conn, const PushRecord& r);
Status mark_operation_completed(sqlite::Connection& conn, std::int64_t id);
// A row above `id`, not completed, naming `task_id` as its task or local id.
Result<bool> has_later_open_operation(sqlite::Connection& conn, std::int64_t id, std::string_view task_id);

}  // namespace ardun
