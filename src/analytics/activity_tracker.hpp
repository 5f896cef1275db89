#pragma once
// How long the user really has the application in front of them: activity sessions, the
// one-time activation after ten seconds, and foreground time in portions of a minute.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "analytics/analytics_service.hpp"

namespace ardun {

class App;

// What one tick decided, to be sent and recorded without the state lock.
struct TickOutcome {
  bool session_started = false;
  bool activated = false;
  std::optional<std::uint64_t> active_ms;
};

// One tick's field updates: `now` the monotonic time, `foreground` whether "main" or
// "quick-add" is in front.
TickOutcome activity_tick(AnalyticsRecord& record, std::chrono::steady_clock::time_point now, bool foreground);

// Queries the windows (no lock held), updates the record, then sends and records.
void run_activity_tracker_tick(App& app);

// Blocks until the next tick is due.
using TickWait = std::function<void()>;

// The tracker thread's body: starts the sender when the stores are ready, then ticks
// after every wait. Never returns.
[[noreturn]] void run_activity_tracker(App& app, bool stores_ready, const TickWait& wait);

}  // namespace ardun
