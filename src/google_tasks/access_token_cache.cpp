/*
 * Replaces the cached token, its owner and its expiry together under the cache lock, with the
 * expiry worked out before the lock is taken.
 */
#include "google_tasks/access_token_cache.hpp"

#include <string>

#include "google_tasks/account_state.hpp"

namespace ardun {

Status cache_access_token(GoogleTasksState& state, std::string_view access_token,
                          std::optional<std::uint64_t> expires_in_seconds, std::string_view sub,
                          std::chrono::steady_clock::time_point now) {
  using TimePoint = std::chrono::steady_clock::time_point;
  const std::uint64_t seconds = expires_in_seconds.value_or(kDefaultAccessTokenLifetimeSeconds);
  // Seconds that fit before the clock's last instant; more than that saturates.
  const auto room = std::chrono::duration_cast<std::chrono::seconds>(TimePoint::max() - now).count();
  // The room test comes first because adding an oversized lifetime would overflow the clock's
  // signed count. A negative room also ends at the maximum, before the cast could turn it into a
  // huge unsigned number.
  TimePoint expires_at = room >= 0 && seconds < static_cast<std::uint64_t>(room)
                             ? now + std::chrono::seconds(static_cast<std::int64_t>(seconds))
                             : TimePoint::max();
  ARDUN_ASSIGN(auto guard, state.token_cache_lock.lock());
  state.token_cache.access_token = std::string(access_token);
  state.token_cache.expires_at = expires_at;
  state.token_cache.sub = std::string(sub);
  return {};
}

}  // namespace ardun
