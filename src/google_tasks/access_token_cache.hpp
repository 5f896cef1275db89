#pragma once
// Filling the in-memory access-token cache of the Google account state.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/result.hpp"

namespace ardun {

struct GoogleTasksState;

// An hour when Google names no lifetime.
inline constexpr std::uint64_t kDefaultAccessTokenLifetimeSeconds = 3600;

// Replaces the cached token, its owner and its expiry (`now` plus the lifetime, capped at
// the latest representable instant). A poisoned cache mutex leaves the cache unchanged.
Status cache_access_token(GoogleTasksState& state, std::string_view access_token,
                          std::optional<std::uint64_t> expires_in_seconds, std::string_view sub,
                          std::chrono::steady_clock::time_point now);

}  // namespace ardun
