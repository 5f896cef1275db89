#pragma once
// Bucket words with which recording sites turn counts, durations and attempts into
// analytics values.
#include <chrono>
#include <cstdint>
#include <string_view>

namespace ardun {

// "0", "1", "2_5", "6_20", "21_100", "gt_100".
std::string_view count_bucket(std::uint64_t count);
// Whole milliseconds: "lt_1s", "s1_3", "s3_10", "s10_30", "gt_30s"; each bound belongs to
// the upper bucket. A negative duration counts as none.
std::string_view duration_bucket_for(std::chrono::nanoseconds elapsed);
// Retries are the attempts minus one, never below zero: "0", "1", "2_5", "gt_5".
std::string_view retry_bucket_for(std::uint64_t attempts);

}  // namespace ardun
