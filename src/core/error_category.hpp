#pragma once
// Error messages reduced to one category word, for analytics and the diagnostic log.
#include <array>
#include <string_view>

namespace ardun {

inline constexpr std::array<std::string_view, 8> kErrorCategories = {
    "cancelled", "timeout", "unauthorized", "rate_limited", "permission", "storage", "network", "unknown"};

// Ordered substring rules on the ASCII-lower-cased message; the first match wins and a
// message that matches none (the empty one included) is "unknown".
std::string_view classify_error_category(std::string_view message);

}  // namespace ardun
