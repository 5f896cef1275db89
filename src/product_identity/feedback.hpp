#pragma once
// The feedback form's report: checked strictly, then posted unchanged to the maker's web
// site. Native code adds nothing to it and logs none of it.
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"

namespace ardun {

struct AppConfig;

inline constexpr std::size_t kFeedbackBodyLimit = 32768;

// The `FeedbackResult` (keys in their fixed order), or one of the command's error texts.
Result<OrderedJson> send_feedback(const AppConfig& config, std::string_view document, std::string_view app_version);

// 36 bytes: "-" at 8, 13, 18 and 23, a hexadecimal digit everywhere else.
bool is_client_request_id(std::string_view text);
// A character below 32 other than tab, line feed and carriage return, or one from 127 to 159.
bool has_forbidden_control_char(std::string_view text);
// Any Unicode White_Space character.
bool contains_whitespace(std::string_view text);
bool app_keys_known(const Json& app);
bool contact_keys_known(const Json& contact);

}  // namespace ardun
