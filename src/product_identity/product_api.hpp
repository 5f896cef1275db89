#pragma once
// The client side of the maker's product service: the failure record every maker-account
// operation reports in, one call with its repeat rule, the reply envelope, the
// Retry-After header and the service's timestamps. Blocking; callers run it on the
// blocking pool. Nothing here logs: tokens, bodies and replies never leave the call.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "common/json.hpp"
#include "common/result.hpp"
#include "product_identity/product_http.hpp"

namespace ardun {

class App;

inline constexpr std::size_t kProductReplyLimit = 131072;

struct ProductApiError {
  std::string code;
  std::optional<std::string> request_id;   // only from a service error reply
  std::optional<std::uint64_t> retry_after;  // seconds, only from a service error reply
  bool local_failure = false;
  bool requires_reauthentication = false;
  bool refresh_uncertain = false;

  // A failure an operation makes from a code of its own: local, no other flag.
  static ProductApiError local(std::string code);
  // A failure after the request may have reached the service.
  static ProductApiError remote(std::string code);
};

// A value or a `ProductApiError`.
template <class T>
class [[nodiscard]] ProductResult {
 public:
  ProductResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  ProductResult(ProductApiError e) : v_(std::in_place_index<1>, std::move(e)) {}
  bool ok() const { return v_.index() == 0; }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  ProductApiError& error() & { return std::get<1>(v_); }
  const ProductApiError& error() const& { return std::get<1>(v_); }
  ProductApiError&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, ProductApiError> v_;
};

struct ProductOk {};
using ProductStatus = ProductResult<ProductOk>;

struct ProductApiReply {
  Json data;  // null when the envelope had none
  std::string request_id;
};

// A moment of the service's clock, kept as Unix seconds so far dates do not overflow.
struct ProductTime {
  std::int64_t seconds = 0;
  std::uint32_t nanos = 0;
  auto operator<=>(const ProductTime&) const = default;
  static ProductTime from(std::chrono::system_clock::time_point t);
};

// The address for the service, or "SERVICE_NOT_CONFIGURED" (local).
ProductResult<std::string> resolve_product_service_address(App& app);

// A new client for one call: 5 s to connect, the head and each body read limited afresh,
// no redirects, no user agent, the system's proxy (never the Google setting), the
// system's CAs plus the configured extra file.
ProductResult<ProductHttpClient> build_product_http_client(App& app);

// One call: GET up to three times, every other method once. `bearer` goes only in the
// Authorization header; a body is sent as compact JSON with its keys in byte order.
ProductResult<ProductApiReply> send_product_api_request(App& app, std::string_view address, std::string_view method,
                                                        std::string_view path,
                                                        const std::optional<std::string>& bearer,
                                                        const std::optional<Json>& body);

// The envelope rules, in order, for a reply received whole (or refused by its length).
ProductResult<ProductApiReply> parse_product_api_response(const ProductHttpReply& reply,
                                                          std::chrono::system_clock::time_point now);

// Whole seconds: a plain unsigned 64-bit number with an optional "+", or an RFC 2822
// date counted from `now` (0 when past). None for anything else.
std::optional<std::uint64_t> parse_retry_after(std::string_view text, std::chrono::system_clock::time_point now);

// `seconds` × 1000 ms when given, else 250 × 2^attempt ms; plus one random byte of ms.
std::chrono::milliseconds retry_delay_with_jitter(unsigned attempt, std::optional<std::uint64_t> seconds);

// RFC 3339 ending in "Z" or "+00:00"; anything else the plain code "RESPONSE_INVALID".
Result<ProductTime> parse_product_timestamp(std::string_view text);

// `now` plus `seconds`, held at the clock's last instant when that cannot be represented.
std::chrono::steady_clock::time_point saturating_later(std::chrono::steady_clock::time_point now,
                                                       std::chrono::milliseconds extra, std::uint64_t seconds);

// The app's clock, or the system's when it has none.
std::chrono::system_clock::time_point product_system_now(App& app);
std::chrono::steady_clock::time_point product_monotonic_now(App& app);

}  // namespace ardun
