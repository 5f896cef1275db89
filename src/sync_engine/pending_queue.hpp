#pragma once
// The durable queue of local task changes (`pending_queue` of the account store). A local
// change writes its cache change and one row here in one immediate transaction; the
// push of a later sync run sends the rows to Google in ascending id. Rows are never
// deleted. Everything here runs on the caller's connection inside the caller's
// transaction: nothing opens, begins or commits on its own.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/task_events.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "sync_engine/task_changes.hpp"
#include "sync_engine/sqlite_db.hpp"

namespace ardun {

inline constexpr std::string_view kCreateTaskOperation = "create_task";
inline constexpr std::string_view kUpdateTaskOperation = "update_task";
inline constexpr std::string_view kMoveTaskOperation = "move_task";
inline constexpr std::string_view kDeleteTaskOperation = "delete_task";

// States of `sync_status`. Every state but completed counts as open.
inline constexpr std::string_view kQueueWaiting = "waiting";
inline constexpr std::string_view kQueueSyncing = "syncing";
inline constexpr std::string_view kQueueConfirming = "confirming";
inline constexpr std::string_view kQueueCompleted = "completed";
inline constexpr std::string_view kQueueFailed = "failed";
inline constexpr std::string_view kQueueReconciliation = "reconciliation";

inline constexpr std::size_t kOperationIdLength = 16;

// One `pending_queue` row, columns in table order.
struct PendingOperation {
  std::int64_t id = 0;  // the queue sequence: strictly increasing, never reused
  std::string operation;
  std::optional<std::string> local_id;  // create_task: its placeholder's "local-" id
  std::string task_list_id;
  std::optional<std::string> task_id;  // none for create_task
  std::optional<std::string> task_title;  // display only
  std::string payload_json;
  std::string created_at;
  std::int64_t attempt_count = 0;
  std::optional<std::string> last_error;
  std::string sync_status;
  std::optional<std::string> synced_at;
  std::optional<std::string> analytics_context;
  std::int64_t analytics_sent = 0;
  std::string google_data_sub;
  std::string operation_id;

  bool operator==(const PendingOperation&) const = default;
};

// The stored form of a payload: compact, members in ascending byte order (Json sorts
// them), absent optional texts as null; a delete stores the four characters null.
std::string pending_payload_text(const Json& payload);

// Inserts one row in state waiting with a fresh 16-character operation id and the
// owner read from the store's account_context. Returns no id: callers that need it read
// the connection's last inserted row id right after.
Status enqueue_pending_operation(sqlite::Connection& conn, std::string_view operation,
                                 const std::optional<std::string>& local_id, std::string_view task_list_id,
                                 const std::optional<std::string>& task_id,
                                 const std::optional<std::string>& task_title, const Json& payload);

// Stores the change's analytics on the row this connection inserted last, only when the
// context has an epoch. Never fails its caller: without it the row's cloud result is
// simply not reported.
void attach_analytics_context(sqlite::Connection& conn, const MutationAnalytics& analytics);


// Whether a create_task of this local id is still open. A failed query counts as no.
bool has_open_create_operation(sqlite::Connection& conn, std::string_view task_id);
// A task deleted before its create reached Google: no cloud result may be reported for
// any of its open rows. Failures are ignored.
void clear_open_task_analytics(sqlite::Connection& conn, std::string_view task_id);

// Rows in ascending id; and one row by id (none when missing).
Result<std::vector<PendingOperation>> read_pending_operations(sqlite::Connection& conn);
Result<std::optional<PendingOperation>> read_pending_operation(sqlite::Connection& conn, std::int64_t id);

}  // namespace ardun
