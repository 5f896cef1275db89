/*
 * Sends the start-up report and keeps its time in a small text file named after a hash of the
 * account. The session is checked before any work and again under the keys lock, then the marker's
 * age decides whether a request goes out. A confirmed reply writes the marker through a temporary
 * file, so a reader finds the old number or the new one. Outcomes decided under the lock are
 * logged after it is released.
 */
#include "product_identity/product_startup_activity.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <limits>
#include <system_error>

#include "common/crypto.hpp"
#include "common/random.hpp"
#include "common/text.hpp"
#include "product_identity/product_identity_state.hpp"
#include "core/app.hpp"
#include "core/diagnostic_log.hpp"

namespace ardun {

namespace {

constexpr std::int64_t kReportSpacingSeconds = 3600;
// Room enough for what write_marker produces: a signed 64-bit number takes at most 20 characters,
// plus the newline.
constexpr std::uintmax_t kMarkerLimit = 32;

// Subtraction overflows only when the signs differ, so the sign of b tells which end was passed: 0
// minus the lowest value gives the maximum.
std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) return b < 0 ? std::numeric_limits<std::int64_t>::max()
                                                        : std::numeric_limits<std::int64_t>::min();
  return out;
}

// Clamps at the maximum only, which relies on b not being negative; the caller passes an elapsed
// time of at least 0.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) return std::numeric_limits<std::int64_t>::max();
  return out;
}

// An absent, oversized, unreadable or malformed marker gives none, and the caller then goes on as
// if no time were stored.
std::optional<std::int64_t> read_marker(const std::filesystem::path& marker) {
  std::error_code ec;
  auto size = std::filesystem::file_size(marker, ec);
  if (ec || size > kMarkerLimit) return std::nullopt;
  std::ifstream in(marker, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), {});
  if (in.bad()) return std::nullopt;
  return parse_startup_marker(text);
}

// A new temporary file beside the marker, renamed over it once written.
bool write_marker(const std::filesystem::path& folder, const std::filesystem::path& marker, std::int64_t value) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return false;
  const std::string text = std::to_string(value) + "\n";
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::filesystem::path tmp = folder / (".tmp" + random_alphanumeric(6));
    // O_EXCL refuses an existing name, so a file left by another writer is not overwritten; that
    // case draws a new name, up to eight times.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    // A short write counts as a failure, which keeps a truncated number from replacing the marker.
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // close stands first so that the descriptor is released after a failed write too.
    ok = ::close(fd) == 0 && ok;
    if (ok) {
      std::filesystem::rename(tmp, marker, ec);
      ok = !ec;
    }
    if (!ok) std::filesystem::remove(tmp, ec);
    return ok;
  }
  return false;
}

std::string failure_code(std::string_view code) {
  if (code == "SESSION_INVALID" || code == "SESSION_EXPIRED") return "SESSION_INVALID";
  if (code == "NETWORK_UNAVAILABLE") return "NETWORK_UNAVAILABLE";
  return "REQUEST_FAILED";
}

}  // namespace

// The NULs keep the parts apart: "ab" with "c" and "a" with "bc" would otherwise hash the same.
// Hex output also keeps the address's slashes out of the file name.
std::string startup_activity_key(std::string_view address, std::string_view user_id, std::string_view google_sub) {
  std::string input(address);
  input.push_back('\0');
  input.append(user_id);
  input.push_back('\0');
  input.append(google_sub);
  return sha256_hex(input);
}

std::optional<std::int64_t> parse_startup_marker(std::string_view text) {
  std::string_view t = trim_unicode_white_space(text);
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return std::nullopt;
  std::int64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    const int d = c - '0';
    // Negative numbers are built downwards, "-12" as -1, then -10, then -12, so the lowest 64-bit
    // value parses although its positive counterpart would overflow.
    if (__builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, negative ? -d : d, &v)) return std::nullopt;
  }
  return v;
}

std::optional<StartupActivityOutcome> report_startup_activity(App& app, const std::string& address,
                                                              const std::string& user_id,
                                                              const std::string& google_sub,
                                                              const std::string& access_token,
                                                              std::uint64_t generation) {
  auto* state = app.try_state<ProductIdentityState>();
  if (!state || !is_session_current(*state, generation, user_id, google_sub)) return std::nullopt;
  auto data = resolve_app_data_folder(app);
  if (!data.ok()) return std::nullopt;
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                               product_system_now(app).time_since_epoch())
                               .count();
  const auto start = product_monotonic_now(app);
  const std::string key = startup_activity_key(address, user_id, google_sub);
  const std::filesystem::path folder = *data / kStartupActivityFolder;
  const std::filesystem::path marker = folder / (key + kStartupSuccessSuffix);

  StartupActivityOutcome result;
  {
    // Held across the request: a second report for the key sees it in the set.
    LockGuard keys = state->reported_startup_keys_lock.lock_ignoring_poison();
    if (!state->reported_startup_keys.insert(key).second) {
      result = {"Skipped", "OK"};
    } else if (auto last = read_marker(marker); last && saturating_sub(now, *last) < kReportSpacingSeconds) {
      // With 10000 in the marker, a start at 13599 is skipped and one at 13600 goes on.
      result = {"Skipped", "OK"};
    } else if (!is_session_current(*state, generation, user_id, google_sub)) {
      // The session may have changed while this call waited for the keys lock.
      result = {"Failed", "ACCOUNT_CONTEXT_CHANGED"};
    } else {
      auto reply = send_product_api_request(app, address, "POST", "/v1/activity/startup", access_token, Json::object());
      if (!reply.ok()) {
        result = {"Failed", failure_code(reply.error().code)};
      } else {
        auto recorded = reply->data.is_object() ? reply->data.find("recorded") : reply->data.end();
        // A successful reply confirms nothing by itself: the member must be present and be true.
        if (!reply->data.is_object() || recorded == reply->data.end() || *recorded != true) {
          result = {"Failed", "RESPONSE_INVALID"};
        } else {
          state->reported_startup_keys.insert(key);
          const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(product_monotonic_now(app) - start).count();
          // The stored time is the wall clock at the start plus the monotonic time spent, so a
          // clock adjustment during the request has no effect: 1000 and 2 seconds give 1002.
          const bool written = write_marker(folder, marker, saturating_add(now, std::max<std::int64_t>(0, elapsed)));
          result = {written ? "Recorded" : "RecordedWithoutMarker", "OK"};
        }
      }
    }
  }
  write_diagnostic_event(app, "product_activity",
                         Json{{"trigger", "startup"}, {"outcome", result.outcome}, {"code", result.code}});
  return result;
}

}  // namespace ardun
