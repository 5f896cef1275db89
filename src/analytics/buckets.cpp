/*
 * Maps numbers to coarse fixed words by testing ascending upper bounds, so the first bound that
 * fits decides.
 */
#include "analytics/buckets.hpp"

namespace ardun {

std::string_view count_bucket(std::uint64_t count) {
  if (count == 0) return "0";
  if (count == 1) return "1";
  if (count <= 5) return "2_5";
  if (count <= 20) return "6_20";
  if (count <= 100) return "21_100";
  return "gt_100";
}

std::string_view duration_bucket_for(std::chrono::nanoseconds elapsed) {
  // The cast drops fractions, so 2999.9 ms counts as 2999 and gives "s1_3", while 3000 gives
  // "s3_10".
  const auto ms = elapsed.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  if (ms < 1000) return "lt_1s";
  if (ms < 3000) return "s1_3";
  if (ms < 10000) return "s3_10";
  if (ms < 30000) return "s10_30";
  return "gt_30s";
}

std::string_view retry_bucket_for(std::uint64_t attempts) {
  // Zero is handled apart because the unsigned subtraction would wrap.
  const std::uint64_t retries = attempts == 0 ? 0 : attempts - 1;
  if (retries == 0) return "0";
  if (retries == 1) return "1";
  if (retries <= 5) return "2_5";
  return "gt_5";
}

}  // namespace ardun
