#pragma once
// The in-memory record of the Google account connection: the access-token cache, the
// account generation, the account lock and the Google access lock.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "common/locks.hpp"
#include "common/result.hpp"

namespace ardun {

class App;

struct CachedAccessToken {
  std::optional<std::string> access_token;
  std::optional<std::string> sub;
  std::optional<std::chrono::steady_clock::time_point> expires_at;
};

struct GoogleTasksState {
  PoisonMutex token_cache_lock;
  CachedAccessToken token_cache;  // guarded by token_cache_lock
  std::atomic<std::uint64_t> account_generation{0};
  // Shared by account-bound local work, exclusive for an account switch.
  PoisonSharedMutex account_lock;
  // Serialises all Google traffic; re-entrant for the thread that holds it.
  PoisonRecursiveMutex google_access_lock;
};

GoogleTasksState& get_google_tasks_state(App& app);

// Re-entrant take of the Google access lock.
Result<LockGuard> lock_google_access(GoogleTasksState& state);
// Shared take of the account lock, held for the caller's whole body.
Result<LockGuard> read_account_lock(GoogleTasksState& state);
// Drops the cached token so the next request refreshes it.
Status invalidate_cached_access_token(GoogleTasksState& state);

}  // namespace ardun
