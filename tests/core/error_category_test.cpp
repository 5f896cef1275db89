/*
 * Checks classify_error_category with one table that pairs a message with the word it must give,
 * so a new rule is covered by adding a row. The loop below also ties the expected words to
 * kErrorCategories.
 */
#include "core/error_category.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ardun;

TEST(ErrorCategory, OrderedSubstringRulesOnAsciiLowerCasedText) {
  // The order of the rules decides, not the position in the text: "403 missing Authorization
  // header" has 403 first and still gives unauthorized.
  const std::pair<const char*, const char*> cases[] = {
      {"", "unknown"},
      {"something odd", "unknown"},
      {"Request CANCELLED by user", "cancelled"},
      {"操作已取消", "cancelled"},
      {"operation TIMED OUT", "timeout"},
      {"Timeout waiting", "timeout"},
      {"请求超时", "timeout"},
      {"HTTP 401 Unauthorized", "unauthorized"},
      {"invalid_grant", "unauthorized"},
      {"OAuth refused", "unauthorized"},
      {"HTTP 429 Too Many Requests", "rate_limited"},
      {"Rate Limit exceeded", "rate_limited"},
      {"HTTP 403 Forbidden", "permission"},
      {"Permission denied", "permission"},
      {"SQLite error: database is locked", "storage"},
      {"disk I/O error", "storage"},
      {"凭据读取失败", "storage"},
      {"device is OFFLINE", "network"},
      {"error sending request: connection refused", "network"},
      {"DNS lookup failed", "network"},
      {"network unreachable", "network"},
      // Overlaps: the earlier rule wins.
      {"timed out on the network", "timeout"},
      {"403 missing Authorization header", "unauthorized"},
      {"429 then connect", "rate_limited"},
      {"cancel after 401", "cancelled"},
      // Only ASCII letters fold: a full-width or accented look-alike does not match.
      {"ＴＩＭＥＯＵＴ", "unknown"},
  };
  for (auto [message, word] : cases) {
    EXPECT_EQ(classify_error_category(message), word) << message;
    // A word used in the table but absent from kErrorCategories fails here, which keeps the
    // classifier and the list in step.
    EXPECT_NE(std::find(kErrorCategories.begin(), kErrorCategories.end(), word), kErrorCategories.end());
  }
}
