#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace ardun {

// n characters from A-Z, a-z, 0-9, each uniform over the 62 (values whose top six
// bits pick index 62 or 63 are drawn again). Uses the OS-seeded CSPRNG.
std::string random_alphanumeric(std::size_t n);

// Same algorithm over a given source of 32-bit values (tests pin the mapping).
std::string random_alphanumeric_from(std::size_t n, const std::function<std::uint32_t()>& next);

// Decimal Unix seconds of the system clock, truncated; a time before 1970 gives "0".
std::string now_unix_seconds_text();
std::string unix_seconds_text(std::int64_t nanoseconds_since_epoch);

}  // namespace ardun
