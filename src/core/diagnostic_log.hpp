#pragma once
// The local troubleshooting log: one sanitised JSON record per line in the application
// data folder. Writing is best effort: a busy log, a missing folder or a failed write
// drops the event and the caller never learns of it.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/json.hpp"
#include "common/locks.hpp"

namespace ardun {

class App;

inline constexpr const char* kDiagnosticLogFileName = "pellumo-diagnostic.jsonl";
// An older rotation file; nothing writes it, every prune deletes it.
inline constexpr const char* kDiagnosticOldLogFileName = "pellumo-diagnostic.jsonl.1";

inline constexpr std::size_t kDiagnosticStringBound = 2000;
inline constexpr std::uint64_t kDiagnosticPruneSpacingSeconds = 300;
inline constexpr std::uint64_t kDiagnosticRetentionSeconds = 259200;  // 3 days
inline constexpr std::size_t kDiagnosticEventNameMax = 80;

// The log's per-process state. The lock is only ever taken by try-lock and nothing is
// locked under it, so a writer may hold any other lock or transaction.
struct DiagnosticLogState {
  DiagnosticLogState() = default;
  DiagnosticLogState(const DiagnosticLogState&) = delete;
  DiagnosticLogState& operator=(const DiagnosticLogState&) = delete;
  ~DiagnosticLogState();

  PoisonMutex lock;
  // Unix seconds at which the last prune was scheduled; 0 at start.
  std::atomic<std::uint64_t> prune_clock{0};

  // The log as last opened for appending, kept open between records (under `lock`); it is
  // used only while the name still leads to the same file.
  struct OpenLog {
    int fd = -1;
    std::filesystem::path path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
  } open_log;
};

// The state of this application handle, made on first use.
DiagnosticLogState& diagnostic_log_state(App& app);

// Appends one record {details, event, timestamp}. Never fails and never waits for the
// lock; runs file work synchronously (callers are already on the blocking pool).
void write_diagnostic_event(App& app, const std::string& event, Json details);

// The sanitiser: drops members whose key names sensitive content, reduces `error`
// members to their error category and bounds long strings.
Json sanitize_diagnostic_value(Json value);
std::optional<std::pair<std::string, Json>> sanitize_diagnostic_member(std::string key, Json value);
// One log line: {"details":<sanitised details>,"event":...,"timestamp":"<seconds>"} and LF,
// the same bytes as the sanitised record written with to_json_text.
std::string diagnostic_record_line(const std::string& event, const Json& details, std::uint64_t timestamp);

// The `timestamp` of one log line, when readable.
std::optional<std::uint64_t> diagnostic_record_timestamp(std::string_view line);

// Drops records older than the retention from the log in `folder` when its first
// record is older than that, and deletes the old rotation file.
void prune_diagnostic_log(DiagnosticLogState& state, const std::filesystem::path& folder, std::uint64_t now);
// Starts the prune on the blocking pool; nobody waits for it.
void spawn_diagnostic_log_prune(App& app, const std::filesystem::path& folder, std::uint64_t now);

// 1 to 80 bytes of ASCII letters, digits, "-" and "_".
bool is_valid_diagnostic_event_name(std::string_view name);

}  // namespace ardun
