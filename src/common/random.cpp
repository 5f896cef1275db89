/*
 * Produces random alphanumeric text and decimal Unix seconds. The batching generator is handed as
 * a callback to the sampler, which alone decides how many values it draws.
 */
#include "common/random.hpp"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <iterator>

#include "common/crypto.hpp"

namespace ardun {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
}

std::string random_alphanumeric_from(std::size_t n, const std::function<std::uint32_t()>& next) {
  std::string out;
  out.reserve(n);
  while (out.size() < n) {
    std::uint32_t v = next();
    // The top six bits of 0xF8000000 are 62, one past the last alphabet index, so smaller values
    // map to 0 to 61: 0xF7FFFFFF >> 26 is 61.
    if (v >= 0xF8000000u) continue;
    out.push_back(kAlphabet[v >> 26]);
  }
  return out;
}

std::string random_alphanumeric(std::size_t n) {
  ensure_crypto_initialised();
  // One draw of the OS generator per batch, not one per character: a few more values
  // than characters cover the draws again almost always.
  std::uint32_t batch[32];
  // used equals filled from the start, so the first draw fills the batch.
  std::size_t used = std::size(batch), filled = std::size(batch);
  return random_alphanumeric_from(n, [&]() -> std::uint32_t {
    if (used == filled) {
      filled = std::min(std::size(batch), n + 4);
      randombytes_buf(batch, filled * sizeof batch[0]);
      used = 0;
    }
    return batch[used++];
  });
}

std::string unix_seconds_text(std::int64_t ns) {
  if (ns < 0) return "0";
  return std::to_string(ns / 1'000'000'000);
}

std::string now_unix_seconds_text() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return unix_seconds_text(ns);
}

}  // namespace ardun
