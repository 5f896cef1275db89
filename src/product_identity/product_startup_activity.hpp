#pragma once
// Tells the maker's service that the application started: at most once an hour per
// service address and maker account (a marker file keeps the last time), and once per
// run. The outcome goes only to the diagnostic log.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ardun {

class App;

inline constexpr const char* kStartupActivityFolder = "startup-activity";
inline constexpr const char* kStartupSuccessSuffix = ".startup-success";

struct StartupActivityOutcome {
  std::string outcome;  // "Skipped", "Failed", "Recorded" or "RecordedWithoutMarker"
  std::string code;
};

// Hex SHA-256 of address, NUL, user id, NUL, Google subject.
std::string startup_activity_key(std::string_view address, std::string_view user_id, std::string_view google_sub);

// A marker counts when it holds a signed 64-bit decimal number, blanks around it allowed.
std::optional<std::int64_t> parse_startup_marker(std::string_view text);

// None when it ended silently (the session was no longer current, or no data folder).
std::optional<StartupActivityOutcome> report_startup_activity(App& app, const std::string& address,
                                                              const std::string& user_id,
                                                              const std::string& google_sub,
                                                              const std::string& access_token,
                                                              std::uint64_t generation);

}  // namespace ardun
