#include "google_tasks/account_state.hpp"

#include "shell/app.hpp"

namespace ardun {

GoogleTasksState& get_google_tasks_state(App& app) { return app.state<GoogleTasksState>(); }

Result<LockGuard> lock_google_access(GoogleTasksState& state) { return state.google_access_lock.lock(); }

Result<LockGuard> read_account_lock(GoogleTasksState& state) { return state.account_lock.lock_shared(); }

Status invalidate_cached_access_token(GoogleTasksState& state) {
  ARDUN_ASSIGN(auto guard, state.token_cache_lock.lock());
  state.token_cache = CachedAccessToken{};
  return {};
}

}  // namespace ardun
