#pragma once
// The in-memory record of the Google account connection: the access-token cache, the
// account generation, the account lock and the Google access lock.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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

  // Run at every account change under the exclusive account lock, so what belonged to
  // the old account (the stores' open connections) is let go before the new one is used.
  void on_account_change(std::function<void()> hook) {
    std::lock_guard l(account_change_hooks_mutex);
    account_change_hooks.push_back(std::move(hook));
  }
  std::mutex account_change_hooks_mutex;
  std::vector<std::function<void()>> account_change_hooks;  // guarded by the mutex above
};

GoogleTasksState& get_google_tasks_state(App& app);

inline constexpr const char* kGoogleAccountChangedEvent = "ardun://google-account-changed";

// Takes the Google access lock. A thread that already holds it gets an empty guard at
// once: nested takes never wait, never fail, and only the outermost guard releases
// (or poisons) the lock.
Result<LockGuard> lock_google_access(GoogleTasksState& state);
// Shared take of the account lock, held for the caller's whole body.
Result<LockGuard> read_account_lock(GoogleTasksState& state);
// Drops the cached token so the next request refreshes it.
Status invalidate_cached_access_token(GoogleTasksState& state);

// The account switch: under the exclusive account lock (taken even when poisoned) raise
// the generation, reset the maker account, and announce the switch to every web view.
// Called with the Google access lock held; never fails, and never waits for delivery.
void reset_product_identity_for_account_change(GoogleTasksState& state, App& app);

}  // namespace ardun
