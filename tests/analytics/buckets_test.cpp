/*
 * Checks the words that counts, durations and retry numbers are reduced to, with values on both
 * sides of the bucket edges.
 */
#include "analytics/buckets.hpp"

#include <gtest/gtest.h>

using namespace ardun;
using namespace std::chrono_literals;

TEST(AnalyticsBuckets, CountBucketBounds) {
  // Both ends of a range are listed, since an edge moved by one shows only there: 5 is still 2_5,
  // while 6 is already 6_20.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0"},      {1, "1"},        {2, "2_5"},      {5, "2_5"},         {6, "6_20"},
      {20, "6_20"},  {21, "21_100"},  {100, "21_100"}, {101, "gt_100"},    {UINT64_MAX, "gt_100"},
  };
  for (auto [count, word] : cases) EXPECT_EQ(count_bucket(count), word) << count;
}

TEST(AnalyticsBuckets, DurationBucketBoundsBelongToTheUpperBucket) {
  // A negative duration falls into the lowest bucket, like zero.
  const std::pair<std::chrono::nanoseconds, const char*> cases[] = {
      {0ns, "lt_1s"},
      {-5s, "lt_1s"},
      {999ms, "lt_1s"},
      {999999999ns, "lt_1s"},  // rounded down to 999 ms
      {1000ms, "s1_3"},
      {2999ms, "s1_3"},
      {3s, "s3_10"},
      {9999ms, "s3_10"},
      {10s, "s10_30"},
      {29999ms, "s10_30"},
      {30s, "gt_30s"},
      {std::chrono::hours(5), "gt_30s"},
  };
  for (auto [d, word] : cases) EXPECT_EQ(duration_bucket_for(d), word) << d.count();
}

TEST(AnalyticsBuckets, RetryBucketCountsAttemptsMinusOne) {
  // Three attempts are two retries, hence 2_5. Zero attempts must give 0 as well: an unsigned 0 -
  // 1 would wrap round to the largest value and land in gt_5.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0"}, {1, "0"}, {2, "1"}, {3, "2_5"}, {6, "2_5"}, {7, "gt_5"}, {UINT64_MAX, "gt_5"},
  };
  for (auto [attempts, word] : cases) EXPECT_EQ(retry_bucket_for(attempts), word) << attempts;
}
