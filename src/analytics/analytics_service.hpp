#pragma once
// The process's analytics state: consent and its epoch, the persisted record, the events
// waiting for the sender, its readiness, the activity clocks and the once-per-session
// flags, all under one state lock. A second lock serialises consent changes and the
// creation of the sender; it is always taken before the state lock.
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "common/json.hpp"
#include "common/locks.hpp"

namespace ardun {

class App;

// An update that was started and not yet verified at a later start.
struct PendingUpdate {
  std::string target;    // the version being installed
  std::string previous;  // the version running when it started
  bool operator==(const PendingUpdate&) const = default;
};

// One event on its way to the sender page. The epoch never leaves the process.
struct AnalyticsEvent {
  std::string epoch;  // current when recorded; empty when there was none
  std::string name;
  Json params;  // validated parameters plus the common properties
};

inline constexpr std::size_t kMaxPendingEvents = 50;
inline constexpr std::size_t kMaxRecentEvents = 20;

struct AnalyticsRecord {
  std::deque<AnalyticsEvent> pending_events;  // oldest first
  std::string ui_language = "en";             // "en" or "zh", reported with every event
  std::deque<std::string> recent_events;      // names handed to the page, oldest first
  std::optional<std::string> epoch;           // present only while consent stands
  std::optional<std::string> observed_version;
  std::optional<PendingUpdate> pending_update;
  bool enabled = false;
  bool first_seen = false;
  std::optional<std::filesystem::path> state_path;  // analytics-state.json, once known
  std::chrono::steady_clock::time_point last_tick_at;
  // Activity session: the last moment "main" or "quick-add" was seen in front.
  std::chrono::steady_clock::time_point last_foreground_at;
  std::optional<std::chrono::steady_clock::time_point> sender_started_at;
  std::optional<Json> audit;  // reserved
  std::string install_kind = "unknown";
  std::set<std::string> update_dedupe_keys;
  std::uint64_t foreground_ms = 0;
  std::uint64_t pending_active_ms = 0;
  std::uint64_t attempted = 0;
  std::uint64_t processed = 0;
  bool sender_ready = false;
  bool sender_failed = false;
  bool isolation_verified = false;
  bool app_launch_sent = false;
  bool app_active_sent = false;
  bool workspace_ready_sent = false;
  bool active_time_flushed = false;
  bool in_foreground = false;
};

// The launch counts as the start of the first activity session.
AnalyticsRecord new_analytics_state(std::chrono::steady_clock::time_point now);

struct AnalyticsService {
  explicit AnalyticsService(std::chrono::steady_clock::time_point now) : record(new_analytics_state(now)) {}
  PoisonMutex sender_lock;  // guards no data; before state_lock
  PoisonMutex state_lock;
  AnalyticsRecord record;  // guarded by state_lock
};

// Registers a fresh service on the application handle (start-up does this once).
AnalyticsService& manage_analytics_service(App& app);
// None while no service is managed; every caller then treats analytics as off.
AnalyticsService* get_analytics_service(App& app);

// Empties the queue of events waiting for the sender.
void clear_pending_events(AnalyticsRecord& record);

}  // namespace ardun
