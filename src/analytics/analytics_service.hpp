#pragma once
// The process's analytics state under one lock. Consent starts off: until the consent
// store turns it on, no epoch exists and every event is dropped.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/locks.hpp"

namespace ardun {

class App;

struct AnalyticsRecord {
  std::string ui_language = "en";  // "en" or "zh", reported with every event
  std::optional<std::string> epoch;  // present only while consent stands
  bool enabled = false;
  bool sender_failed = false;
  // Activity session: the last moment "main" or "quick-add" was seen in front.
  std::chrono::steady_clock::time_point last_foreground_at;
  std::uint64_t foreground_ms = 0;
  bool app_active_sent = false;
  bool workspace_ready_sent = false;
  bool active_time_flushed = false;
  bool in_foreground = false;
};

// The launch counts as the start of the first activity session.
AnalyticsRecord new_analytics_state(std::chrono::steady_clock::time_point now);

struct AnalyticsService {
  explicit AnalyticsService(std::chrono::steady_clock::time_point now) : record(new_analytics_state(now)) {}
  PoisonMutex state_lock;
  AnalyticsRecord record;  // guarded by state_lock
};

// Registers a fresh service on the application handle (start-up does this once).
AnalyticsService& manage_analytics_service(App& app);
// None while no service is managed; every caller then treats analytics as off.
AnalyticsService* get_analytics_service(App& app);

}  // namespace ardun
