/*
 * Sorts free-form error text into one fixed category word by searching it for the substrings of a
 * rule table.
 */
#include "core/error_category.hpp"

#include <initializer_list>
#include <string>

#include "common/text.hpp"

namespace ardun {

namespace {

struct Rule {
  std::initializer_list<std::string_view> fragments;
  std::string_view word;
};

// Order decides overlaps: "auth" is tested before "403", "timed out" before "network".
const Rule kRules[] = {
    {{"cancel", "取消"}, "cancelled"},
    {{"timed out", "timeout", "超时"}, "timeout"},
    {{"401", "auth", "invalid_grant"}, "unauthorized"},
    {{"429", "rate limit"}, "rate_limited"},
    {{"403", "forbidden", "permission"}, "permission"},
    {{"sqlite", "database", "disk", "凭据"}, "storage"},
    {{"offline", "connect", "dns", "network"}, "network"},
};

}  // namespace

std::string_view classify_error_category(std::string_view message) {
  const std::string lower = ascii_lower(message);
  // Table order, not position in the text, picks the word: "Connection timed out" holds both
  // "connect" and "timed out", and gives "timeout" because that rule stands earlier.
  for (const Rule& rule : kRules)
    for (std::string_view fragment : rule.fragments)
      if (lower.find(fragment) != std::string::npos) return rule.word;
  return "unknown";
}

}  // namespace ardun
