#pragma once
// The pending queue of the signed-in account as the front end and the update installer
// see it: the number of rows in each state and, when asked, a display list of the first
// rows. Reads only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "sync_engine/sqlite_db.hpp"

namespace ardun {

class App;

inline constexpr std::size_t kQueueListingLimit = 250;
// What the update installer answers while changes still wait to reach Google.
inline constexpr std::string_view kSyncPendingText = "SYNC_PENDING";

struct QueueItem {
  std::int64_t id = 0;
  std::string operation_id;
  std::string google_data_sub;
  std::string operation;
  std::string task_title;              // the row's, its payload's, its task's, or the operation
  std::string task_list_id;
  std::optional<std::string> task_id;  // the local id while the task has no Google id
  std::string sync_status;             // "confirming" is shown as "syncing"
  std::string created_at;
  std::optional<std::string> synced_at;
  std::int64_t attempt_count = 0;
  std::optional<std::string> last_error;
  std::optional<std::int64_t> queue_position;  // 1, 2, ... for waiting rows only
};

struct QueueStatus {
  std::vector<QueueItem> items;  // empty for the counts only
  std::int64_t waiting_count = 0;
  std::int64_t syncing_count = 0;  // syncing and confirming
  std::int64_t completed_count = 0;
  std::int64_t failed_count = 0;
  std::int64_t reconciliation_count = 0;
  std::string google_data_sub;
  std::uint64_t account_generation = 0;
};

OrderedJson queue_item_json(const QueueItem& item);
OrderedJson queue_status_json(const QueueStatus& status);

// Counts over the whole table and the owner; no items, no generation.
Result<QueueStatus> count_queue_by_status(sqlite::Connection& conn);
// The first rows in display order, the counts and the owner; no generation.
Result<QueueStatus> list_pending_queue(sqlite::Connection& conn);
// Rows in that state; "syncing" counts the confirming rows too.
Result<std::int64_t> count_queue_rows_in_status(sqlite::Connection& conn, std::string_view status);

// The body, under the shared account lock, with the generation read after the queue.
Result<QueueStatus> queue_status_job(App& app, bool summary_only);
// Runs the body on the blocking pool and waits for it; a body that throws answers the
// failed-task text.
Result<QueueStatus> await_queue_status_task(App& app, bool summary_only);

// True while a row waits, syncs, confirms or failed: an update must not install then.
bool holds_back_installation(const QueueStatus& status);

}  // namespace ardun
