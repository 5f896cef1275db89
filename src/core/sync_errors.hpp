#pragma once
// The five words every push and sync failure is reduced to, and the message a failed
// sync run shows the user.
#include <string>
#include <string_view>

namespace ardun {

inline constexpr std::string_view kSyncErrorAuthRequired = "auth_required";
inline constexpr std::string_view kSyncErrorForbidden = "forbidden";
inline constexpr std::string_view kSyncErrorNotFound = "not_found";
inline constexpr std::string_view kSyncErrorOffline = "offline";
inline constexpr std::string_view kSyncErrorOther = "error";

inline constexpr std::string_view kRemoteUpdateNotConfirmed = "REMOTE_UPDATE_NOT_CONFIRMED";
inline constexpr std::string_view kRemoteResultUncertain = "REMOTE_RESULT_UNCERTAIN";

// "auth_required", "forbidden", "not_found", "offline" or "error"; the first marker found
// in the lower-cased text decides.
std::string_view classify_sync_error(std::string_view text);

// The user's message for a failed run with this code and error text.
std::string sync_failure_message(std::string_view code, std::string_view text);

}  // namespace ardun
