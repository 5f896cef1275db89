/*
 * Provides the locking and reset steps of the account connection. An account switch raises the
 * generation, resets the maker account and announces the change under one hold of the account
 * lock, so work holding that lock shared never overlaps a half-done switch.
 */
#include "google_tasks/account_state.hpp"

#include "product_identity/product_identity_state.hpp"
#include "core/app.hpp"

namespace ardun {

GoogleTasksState& get_google_tasks_state(App& app) { return app.state<GoogleTasksState>(); }

Result<LockGuard> lock_google_access(GoogleTasksState& state) {
  if (state.google_access_lock.held_by_current_thread()) return LockGuard();
  return state.google_access_lock.lock();
}

Result<LockGuard> read_account_lock(GoogleTasksState& state) { return state.account_lock.lock_shared(); }

Status invalidate_cached_access_token(GoogleTasksState& state) {
  ARDUN_ASSIGN(auto guard, state.token_cache_lock.lock());
  state.token_cache = CachedAccessToken{};
  return {};
}

void reset_product_identity_for_account_change(GoogleTasksState& state, App& app) {
  LockGuard account = state.account_lock.lock_ignoring_poison();
  // fetch_add returns the old value, so 4 becomes 5 and the event carries 5. Commands issued under
  // 4 then fail check_google_account_expectation.
  std::uint64_t generation = state.account_generation.fetch_add(1) + 1;
  // Without a registered maker state there is no maker account to reset.
  if (auto* product = app.try_state<ProductIdentityState>()) reset_product_identity(app, *product);
  Json payload = {{"account_generation", generation}, {"google_data_sub", nullptr}, {"switching", true}};
  if (auto* events = app.platform().events) (void)events->emit_all(kGoogleAccountChangedEvent, payload);
}

}  // namespace ardun
