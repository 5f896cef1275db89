/*
 * Sends one call to the product service and turns the outcome into either a data reply or a
 * failure record. The send loop may drop and repeat a GET; the reply it settles on then goes
 * through the envelope checks, which also take Cache-Control and Retry-After into account. The
 * date helpers serve RFC 2822 dates in Retry-After and RFC 3339 timestamps, with the same calendar
 * rules and the same reduction to Unix seconds. No state is kept between calls.
 */
#include "product_identity/product_api.hpp"

#include <sodium.h>

#include <array>
#include <cctype>
#include <thread>
#include <limits>

#include "common/civil_days.hpp"
#include "common/crypto.hpp"
#include "common/http_client.hpp"
#include "common/json_reader.hpp"
#include "common/text.hpp"
#include "product_identity/product_service_address.hpp"
#include "core/app.hpp"

namespace ardun {

ProductApiError ProductApiError::local(std::string code) {
  ProductApiError e;
  e.code = std::move(code);
  e.local_failure = true;
  return e;
}

ProductApiError ProductApiError::remote(std::string code) {
  ProductApiError e;
  e.code = std::move(code);
  return e;
}

// Rounds down, also before 1970, so that nanos stays within 0 to 999,999,999. For -1.5 s the
// division gives -1 s and -500,000,000 ns, which the correction turns into -2 s and 500,000,000
// ns.
ProductTime ProductTime::from(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  std::int64_t s = ns / 1'000'000'000;
  std::int64_t rem = ns % 1'000'000'000;
  if (rem < 0) {
    rem += 1'000'000'000;
    s -= 1;
  }
  return ProductTime{s, static_cast<std::uint32_t>(rem)};
}

std::chrono::system_clock::time_point product_system_now(App& app) {
  if (auto* clock = app.platform().clock) return clock->system_now();
  return std::chrono::system_clock::now();
}

std::chrono::steady_clock::time_point product_monotonic_now(App& app) {
  if (auto* clock = app.platform().clock) return clock->monotonic_now();
  return std::chrono::steady_clock::now();
}

std::chrono::steady_clock::time_point saturating_later(std::chrono::steady_clock::time_point now,
                                                       std::chrono::milliseconds extra, std::uint64_t seconds) {
  using Clock = std::chrono::steady_clock;
  using std::chrono::duration_cast;
  const auto room_ms = duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now).count();
  if (room_ms <= 0) return Clock::time_point::max();
  // The remaining room is worked out first, so neither the multiplication nor the final addition
  // can overflow. The whole-second test errs on the early side: with 10,500 ms of room, 10 seconds
  // already gives the last instant, while 9 seconds plus 200 ms gives now + 9,200 ms. A negative
  // extra counts as zero.
  const auto room = static_cast<std::uint64_t>(room_ms);
  const auto extra_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(0, extra.count()));
  if (seconds >= room / 1000) return Clock::time_point::max();
  const std::uint64_t total = seconds * 1000 + extra_ms;
  if (total >= room) return Clock::time_point::max();
  return now + duration_cast<Clock::duration>(std::chrono::milliseconds(static_cast<std::int64_t>(total)));
}

ProductResult<std::string> resolve_product_service_address(App& app) {
  auto address = resolve_product_api_base_url(app);
  if (!address.ok()) return ProductApiError::local(address.error());
  return std::move(address).value();
}

ProductResult<ProductHttpClient> build_product_http_client(App& app) {
  ProductHttpOptions options;
  options.extra_ca_file = app.config().extra_ca_file;
  options.read_timeout = app.config().product_http_timeout;
  options.body_limit = kProductReplyLimit;
  auto client = ProductHttpClient::build(options);
  if (!client) return ProductApiError::local("NETWORK_UNAVAILABLE");
  return std::move(*client);
}

namespace {

// Bytes 0x20 to 0x7E, and tab.
bool is_visible_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return false;
  return true;
}

// The directive must be a whole comma-separated item in lower case: "private, no-store" passes,
// "No-Store" and "no-store=1" do not. A missing header, or one with bytes outside visible ASCII
// and tab, counts as no directive.
bool has_no_store(const ProductHttpReply& reply) {
  auto cc = reply.header("cache-control");
  if (!cc || !is_visible_ascii(*cc)) return false;
  std::string_view rest = *cc;
  while (true) {
    std::size_t comma = rest.find(',');
    if (trim_unicode_white_space(rest.substr(0, comma)) == "no-store") return true;
    if (comma == std::string_view::npos) return false;
    rest.remove_prefix(comma + 1);
  }
}

std::optional<std::uint64_t> reply_retry_after(const ProductHttpReply& reply, std::chrono::system_clock::time_point now) {
  auto ra = reply.header("retry-after");
  if (!ra || !is_visible_ascii(*ra)) return std::nullopt;
  return parse_retry_after(*ra, now);
}

bool is_non_empty_string(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
}

// Status and code must both match: SESSION_EXPIRED with a 401 asks for a new sign-in, the same
// code with a 500 does not.
bool needs_reauthentication(std::string_view code, int status) {
  if (status != 401 && status != 409) return false;
  return code == "SESSION_INVALID" || code == "SESSION_EXPIRED" || code == "SESSION_REFRESH_REUSED" ||
         code == "GOOGLE_IDENTITY_INVALID";
}

// ---- dates ----

bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must already be 1 to 12, because it indexes the table; valid_date_time tests it first
// and relies on short-circuiting. February has 29 days in 2000 but 28 in 1900.
unsigned days_in_month(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// A forward reader over text that must outlive it. A read that returns false or none leaves the
// position where it was, so an optional part can be tried and then passed over.
struct Cursor {
  std::string_view s;
  std::size_t i = 0;
  bool done() const { return i >= s.size(); }
  bool eat(char c) {
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  // Exactly n digits.
  std::optional<unsigned> digits(std::size_t n) {
    if (i + n > s.size()) return std::nullopt;
    unsigned v = 0;
    for (std::size_t k = 0; k < n; ++k) {
      char c = s[i + k];
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + static_cast<unsigned>(c - '0');
    }
    i += n;
    return v;
  }
  // One or more digits, at most `max`.
  std::optional<unsigned> some_digits(std::size_t max, std::size_t* count = nullptr) {
    std::size_t start = i;
    unsigned v = 0;
    while (i < s.size() && i - start < max && s[i] >= '0' && s[i] <= '9') v = v * 10 + static_cast<unsigned>(s[i++] - '0');
    if (i == start) return std::nullopt;
    if (count) *count = i - start;
    return v;
  }
  bool skip_ws() {
    std::size_t start = i;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return i > start;
  }
};

// Second 60 is accepted after minute 59 of any hour, since the time may still carry a zone offset.
// unix_seconds then counts it as the first second of the next minute.
bool valid_date_time(std::int64_t y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s) {
  return mo >= 1 && mo <= 12 && d >= 1 && d <= days_in_month(y, mo) && h <= 23 && mi <= 59 &&
         (s <= 59 || (s == 60 && mi == 59));
}

std::int64_t unix_seconds(std::int64_t y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s) {
  return days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
}

// RFC 2822 date-time, with the obsolete zone names; a named weekday must match the date.
std::optional<std::int64_t> parse_rfc2822(std::string_view text) {
  static constexpr std::array<std::string_view, 7> kDays = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
  static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                               "jul", "aug", "sep", "oct", "nov", "dec"};
  Cursor c{text};
  c.skip_ws();
  std::optional<int> weekday;
  // The weekday is optional, but a leading letter commits to one: it must be a known three-letter
  // name followed by a comma.
  if (c.i + 3 <= text.size() && std::isalpha(static_cast<unsigned char>(text[c.i]))) {
    std::string name = ascii_lower(text.substr(c.i, 3));
    for (int k = 0; k < 7; ++k)
      if (kDays[k] == name) weekday = k;
    if (!weekday) return std::nullopt;
    c.i += 3;
    c.skip_ws();
    if (!c.eat(',')) return std::nullopt;
    c.skip_ws();
  }
  auto day = c.some_digits(2);
  // Required white space also catches overlong numbers: for "123 Jan" the day takes "12", and the
  // "3" left over fails here.
  if (!day || !c.skip_ws()) return std::nullopt;
  if (c.i + 3 > text.size()) return std::nullopt;
  std::string mname = ascii_lower(text.substr(c.i, 3));
  unsigned month = 0;
  for (unsigned k = 0; k < 12; ++k)
    if (kMonths[k] == mname) month = k + 1;
  if (!month) return std::nullopt;
  c.i += 3;
  if (!c.skip_ws()) return std::nullopt;
  std::size_t ylen = 0;
  auto year_digits = c.some_digits(4, &ylen);
  if (!year_digits || !c.skip_ws()) return std::nullopt;
  std::int64_t year = *year_digits;
  // Short years follow the obsolete forms: 49 becomes 2049, 50 becomes 1950 and the three-digit
  // 105 becomes 2005. One-digit and four-digit years are taken as written.
  if (ylen == 2) year += year < 50 ? 2000 : 1900;
  else if (ylen == 3) year += 1900;
  auto hour = c.digits(2);
  if (!hour || !c.eat(':')) return std::nullopt;
  auto minute = c.digits(2);
  if (!minute) return std::nullopt;
  unsigned second = 0;
  if (c.eat(':')) {
    auto sec = c.digits(2);
    if (!sec) return std::nullopt;
    second = *sec;
  }
  if (!c.skip_ws()) return std::nullopt;
  std::int64_t offset = 0;
  if (c.i < text.size() && (text[c.i] == '+' || text[c.i] == '-')) {
    const bool minus = text[c.i++] == '-';
    auto hh = c.digits(2);
    auto mm = c.digits(2);
    if (!hh || !mm || *mm > 59) return std::nullopt;
    // Positive east of Greenwich and subtracted at the end, so 12:00 +0200 becomes 10:00 UTC.
    offset = (minus ? -1 : 1) * static_cast<std::int64_t>(*hh * 3600 + *mm * 60);
  } else {
    std::size_t start = c.i;
    while (c.i < text.size() && std::isalpha(static_cast<unsigned char>(text[c.i]))) ++c.i;
    std::string zone = ascii_lower(text.substr(start, c.i - start));
    static const std::pair<std::string_view, int> kZones[] = {
        {"ut", 0}, {"gmt", 0}, {"z", 0}, {"est", -5}, {"edt", -4}, {"cst", -6}, {"cdt", -5},
        {"mst", -7}, {"mdt", -6}, {"pst", -8}, {"pdt", -7}};
    bool found = false;
    for (const auto& [name, hours] : kZones)
      if (zone == name) {
        offset = hours * 3600;
        found = true;
      }
    // The whole run of letters must be a listed name. An empty or unknown zone refuses the date
    // instead of being read as UTC.
    if (!found) return std::nullopt;
  }
  c.skip_ws();
  if (!c.done()) return std::nullopt;
  if (!valid_date_time(year, month, *day, *hour, *minute, second)) return std::nullopt;
  // The weekday is compared with the date as written, before the offset is applied. Day 0 gives 4,
  // the index of "thu"; adding 7 keeps earlier days positive, so day -1 gives 3, "wed".
  const std::int64_t days = days_from_civil(year, month, *day);
  if (weekday && ((days % 7 + 7 + 4) % 7) != *weekday) return std::nullopt;  // 1970-01-01 was a Thursday
  return unix_seconds(year, month, *day, *hour, *minute, second) - offset;
}

}  // namespace

std::optional<std::uint64_t> parse_retry_after(std::string_view text, std::chrono::system_clock::time_point now) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) {
    std::uint64_t v = 0;
    for (char c : digits) {
      const auto d = static_cast<std::uint64_t>(c - '0');
      // Tests before multiplying, so v * 10 + d cannot wrap. A number too large for 64 bits gives
      // none and is not tried as a date.
      if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
      v = v * 10 + d;
    }
    return v;
  }
  auto when = parse_rfc2822(text);
  if (!when) return std::nullopt;
  const ProductTime n = ProductTime::from(now);
  if (*when <= n.seconds) return 0;
  // A started second is taken off, which rounds the wait down: a date at second 100, seen at 97.3,
  // gives 2. The test above guarantees a difference of at least 1, so the result cannot fall below
  // 0.
  return static_cast<std::uint64_t>(*when - n.seconds - (n.nanos > 0 ? 1 : 0));
}

std::chrono::milliseconds retry_delay_with_jitter(unsigned attempt, std::optional<std::uint64_t> seconds) {
  ensure_crypto_initialised();
  const auto jitter = static_cast<std::int64_t>(randombytes_uniform(256));
  // Half the 64-bit range leaves room to add the jitter without overflow, and the comparison with
  // kMax / 1000 protects the multiplication. The jitter is 0 to 255 ms, so attempt 0 waits 250 to
  // 505 ms, attempt 1 waits 500 to 755 ms, and a given 3 seconds becomes 3,000 to 3,255 ms. The
  // shift is capped at 20 for the same reason.
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max() / 2;
  std::int64_t base = 0;
  if (seconds) base = *seconds >= static_cast<std::uint64_t>(kMax / 1000) ? kMax : static_cast<std::int64_t>(*seconds) * 1000;
  else base = std::int64_t{250} << std::min(attempt, 20u);
  return std::chrono::milliseconds(base + jitter);
}

Result<ProductTime> parse_product_timestamp(std::string_view text) {
  const Error invalid = err("RESPONSE_INVALID");
  if (text.empty() || !(text.ends_with("Z") || text.ends_with("+00:00"))) return invalid;
  Cursor c{text};
  auto year = c.digits(4);
  if (!year || !c.eat('-')) return invalid;
  auto month = c.digits(2);
  if (!month || !c.eat('-')) return invalid;
  auto day = c.digits(2);
  if (!day) return invalid;
  if (!(c.eat('T') || c.eat('t') || c.eat(' '))) return invalid;
  auto hour = c.digits(2);
  if (!hour || !c.eat(':')) return invalid;
  auto minute = c.digits(2);
  if (!minute || !c.eat(':')) return invalid;
  auto second = c.digits(2);
  if (!second) return invalid;
  std::uint32_t nanos = 0;
  // Keeps the first nine fraction digits, drops the rest without rounding, and pads shorter ones
  // with zeros: ".5" becomes 500,000,000 ns. A dot with no digit after it is invalid.
  if (c.eat('.')) {
    std::size_t start = c.i, count = 0;
    while (c.i < text.size() && text[c.i] >= '0' && text[c.i] <= '9') {
      if (count < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(text[c.i] - '0');
      ++count;
      ++c.i;
    }
    if (c.i == start) return invalid;
    for (std::size_t k = count; k < 9; ++k) nanos *= 10;
  }
  // The zone must be everything that is left. The suffix test at the top would let "+01:00Z"
  // through; this one refuses it.
  std::string_view zone = text.substr(c.i);
  if (zone != "Z" && zone != "+00:00") return invalid;
  if (!valid_date_time(*year, *month, *day, *hour, *minute, *second)) return invalid;
  return ProductTime{unix_seconds(*year, *month, *day, *hour, *minute, *second), nanos};
}

ProductResult<ProductApiReply> parse_product_api_response(const ProductHttpReply& reply,
                                                          std::chrono::system_clock::time_point now) {
  const int status = reply.status;
  // Worked out here but applied only after the envelope has been read.
  const bool no_store = has_no_store(reply);
  // The order of these checks decides the code: a declared length over the limit gives
  // RESPONSE_INVALID even if the body was never read, while a body that broke off gives
  // NETWORK_UNAVAILABLE.
  if (reply.declared_length && *reply.declared_length > kProductReplyLimit) return ProductApiError::remote("RESPONSE_INVALID");
  const std::optional<std::uint64_t> retry_after = reply_retry_after(reply, now);
  if (reply.body_over_limit || reply.body.size() > kProductReplyLimit) return ProductApiError::remote("RESPONSE_INVALID");
  if (reply.body_failed || !reply.body_read) return ProductApiError::remote("NETWORK_UNAVAILABLE");
  // Replies carry records, so a member named twice anywhere makes the reply unreadable.
  auto parsed = json::read_text(reply.body, json::any_unique);
  if (!parsed.ok()) return ProductApiError::remote("RESPONSE_INVALID");
  const Json& envelope = *parsed;
  if (!envelope.is_object() || !is_non_empty_string(envelope, "request_id")) return ProductApiError::remote("RESPONSE_INVALID");
  if (!no_store) return ProductApiError::remote("RESPONSE_INVALID");
  std::string request_id = envelope["request_id"].get<std::string>();
  if (status >= 200 && status <= 299) {
    auto data = envelope.find("data");
    // A success without a data member is still a success, with null as its data.
    return ProductApiReply{data == envelope.end() ? Json(nullptr) : *data, std::move(request_id)};
  }
  auto error = envelope.find("error");
  // Each member is checked for presence and type before it is used, because a const lookup needs
  // the key to exist. The message and the retryable flag must be well formed, but their values are
  // not passed on. Statuses outside 200 to 299, redirects included, come through here.
  if (error == envelope.end() || !error->is_object() || !is_non_empty_string(*error, "code") ||
      !is_non_empty_string(*error, "message") || !error->contains("retryable") || !(*error)["retryable"].is_boolean())
    return ProductApiError::remote("RESPONSE_INVALID");
  ProductApiError e = ProductApiError::remote((*error)["code"].get<std::string>());
  e.request_id = std::move(request_id);
  e.retry_after = retry_after;
  e.requires_reauthentication = needs_reauthentication(e.code, status);
  return e;
}

ProductResult<ProductApiReply> send_product_api_request(App& app, std::string_view address, std::string_view method,
                                                        std::string_view path,
                                                        const std::optional<std::string>& bearer,
                                                        const std::optional<Json>& body) {
  auto client = build_product_http_client(app);
  if (!client.ok()) return std::move(client).error();
  ProductHttpRequest request;
  request.method = std::string(method);
  request.url = std::string(address) + std::string(path);
  request.headers = {{"Accept", "application/json"}, {"Cache-Control", "no-store"}};
  if (bearer) {
    // A token that cannot stand in a header is a request that was never built.
    if (!http::is_header_value(*bearer)) return ProductApiError::local("NETWORK_UNAVAILABLE");
    request.headers.emplace_back("Authorization", "Bearer " + *bearer);
  }
  if (body) {
    request.body = to_json_text(*body);
    request.headers.emplace_back("Content-Type", "application/json");
  }
  platform::Clock* clock = app.platform().clock;
  auto pause = [&](std::chrono::milliseconds d) {
    if (clock) clock->sleep_for(d);
    else std::this_thread::sleep_for(d);
  };
  const bool is_get = method == "GET";
  // One client serves all attempts. A GET may repeat after attempts 0 and 1, so attempt 2 is
  // final; other methods end with their first outcome, as a lost reply does not tell whether the
  // service acted.
  for (unsigned attempt = 0;; ++attempt) {
    const bool may_repeat = is_get && attempt < 2;
    bool repeat = false;
    std::optional<std::uint64_t> repeat_after;
    // Decides from the status and headers whether the body is worth reading. A 429 or 5xx is
    // dropped for another try unless Retry-After asks for 11 seconds or more; such a reply is read
    // and returned, so the long wait is left to the caller. With 10 seconds, the pause is 10,000
    // to 10,255 ms.
    ProductHttpOutcome outcome = client->send(request, [&](const ProductHttpReply& head) {
      if (!may_repeat || !(head.status == 429 || (head.status >= 500 && head.status <= 599))) return true;
      auto seconds = reply_retry_after(head, product_system_now(app));
      if (seconds && *seconds >= 11) return true;
      repeat = true;
      repeat_after = seconds;
      return false;  // dropped unread
    });
    if (!outcome.reply) {
      if (!may_repeat) {
        ProductApiError e = ProductApiError::remote("NETWORK_UNAVAILABLE");
        // Carries over the client's own verdict on whether the failure was local, replacing the
        // false that remote sets.
        e.local_failure = outcome.failure.local;
        return e;
      }
      pause(retry_delay_with_jitter(attempt, std::nullopt));
      continue;
    }
    // The final attempt ends here even with a 503, which is then parsed like another error reply,
    // so the caller sees the service's own code.
    if (!repeat) return parse_product_api_response(*outcome.reply, product_system_now(app));
    pause(retry_delay_with_jitter(attempt, repeat_after));
  }
}

}  // namespace ardun
