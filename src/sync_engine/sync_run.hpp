#pragma once
// One sync run: push the queue up to the run's batch bound, read every list and task
// back from Google, apply that copy without losing unsent changes, and answer with a
// status word, a message, a summary and a fresh snapshot. Only one run at a time.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/locks.hpp"
#include "common/result.hpp"
#include "sync_engine/task_changes.hpp"
#include "sync_engine/cached_snapshot.hpp"

namespace ardun {

class App;
class TaskRemote;

inline constexpr std::string_view kSyncLockUnavailable = "Synchronization lock is unavailable";
inline constexpr std::string_view kSyncCompletedMessage = "同步完成";
inline constexpr std::string_view kSyncAwaitingConfirmationMessage =
    "修改已保存在本地，正在等待 Google 确认同步结果。";

// The process's sync lock. A run that unwinds while holding it poisons it for good.
struct SyncRunState {
  PoisonMutex sync_lock;
};
SyncRunState& sync_run_state(App& app);

// One of "startup", "focus", "manual", "interval", "mutation", "network_return", matched
// exactly; anything else (and none) is "manual".
std::string sync_trigger_word(const std::optional<std::string>& trigger);

struct SyncSummary {
  std::string result;  // "success", "partial", "failure"
  std::uint64_t processed_count = 0;
  std::int64_t pending_count = 0;
};

struct SyncRunResult {
  std::string status;  // "ok" or the failure's code word
  std::string message;
  SyncSnapshot snapshot;
  SyncSummary summary;
};

// The reply as carried text (json_text_value). Keys in order: status, message, snapshot,
// summary {result, processed_count, pending_count}.
OrderedJson sync_run_result_json(SyncRunResult&& result);

// `remote` is the account's Google Tasks; the run holds the Google access lock around it.
Result<SyncRunResult> run_google_sync(App& app, TaskRemote& remote, const std::string& trigger,
                                      const std::optional<std::string>& epoch,
                                      std::uint64_t expected_generation,
                                      const std::optional<AccountExpectation>& expectation);

}  // namespace ardun
