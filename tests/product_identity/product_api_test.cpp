/*
 * Tests the client side of the product API, from reading Retry-After values and timestamps up to
 * whole requests against a fake TLS service. The helpers are run through tables of input text and
 * expected value. The request tests script replies on the server, call send_product_api_request
 * and then check both the outcome and what the server received. An error carries more than its
 * code: whether the request may have reached the service, whether a new sign-in is needed and how
 * long to wait.
 */
#include "product_identity/product_api.hpp"

#include <gtest/gtest.h>

#include <httplib.h>

#include "product_identity/product_fixture.hpp"

using namespace ardun;
using namespace ardun::testing;
using std::chrono::milliseconds;

namespace {

std::chrono::system_clock::time_point at_unix(std::int64_t s) {
  return std::chrono::system_clock::time_point(std::chrono::seconds(s));
}

// The given headers replace whatever a new FakeReply holds, so a row can leave out Cache-Control
// altogether.
FakeReply with_headers(int status, std::string body, HeaderList headers) {
  FakeReply r;
  r.status = status;
  r.body = std::move(body);
  r.headers = std::move(headers);
  return r;
}

const char* kOkBody = R"({"request_id":"r-1","data":{"x":1}})";

}  // namespace

TEST(ProductRetryAfter, ReadsSecondsAndDatesOnly) {
  // A fixed present makes the distances exact. 08:50:37 GMT is 60 s ahead. 09:49:37 +0100 is the
  // present itself and gives 0. 08:49:37 -0001 lies one minute west of UTC, so it means 08:50:37
  // and gives 60. A date in the past gives 0, not a failure.
  const auto now = at_unix(784111777);  // Sun, 06 Nov 1994 08:49:37 GMT
  struct Case {
    const char* text;
    // nullopt means the text could not be read. The largest 64-bit number is still taken; one more
    // is refused and not clamped. The weekday may be left out, but if given it must fit the date.
    std::optional<std::uint64_t> seconds;
  } cases[] = {
      {"0", 0},
      {"120", 120},
      {"+7", 7},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"-5", std::nullopt},
      {" 5", std::nullopt},
      {"5s", std::nullopt},
      {"", std::nullopt},
      {"Sun, 06 Nov 1994 08:50:37 GMT", 60},
      {"Sun, 06 Nov 1994 09:49:37 +0100", 0},
      {"Sun, 06 Nov 1994 08:49:37 -0001", 60},
      {"6 Nov 1994 08:49:47 GMT", 10},
      {"Sat, 05 Nov 1994 08:49:37 GMT", 0},
      {"Mon, 06 Nov 1994 08:50:37 GMT", std::nullopt},  // weekday does not match
      {"Sun, 31 Nov 1994 08:50:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:50:37 XYZ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_retry_after(c.text, now), c.seconds) << c.text;
}

TEST(ProductTimestamp, OnlyUtcRfc3339) {
  struct Case {
    const char* text;
    // The rules are uneven and easy to break: a space or a small t may separate date and time, but
    // a small z is refused, and +00:00 is taken while -00:00 is not. 29 February passes in 2024
    // and fails in 2023.
    std::optional<std::int64_t> seconds;
    // Digits after the ninth are cut off, so .123456789123 gives 123456789, while .5 is filled up
    // to 500000000.
    std::uint32_t nanos = 0;
  } cases[] = {
      {"2030-01-01T00:00:00Z", 1893456000},
      {"2030-01-01 00:00:00.5+00:00", 1893456000, 500000000},
      {"2030-01-01t00:00:00.123456789123Z", 1893456000, 123456789},
      {"2024-02-29T12:00:00Z", 1709208000},
      {"9999-12-31T23:59:59Z", 253402300799},
      {"2030-01-01T00:00:00+01:00", std::nullopt},
      {"2030-01-01T00:00:00-00:00", std::nullopt},
      {"2030-01-01T00:00:00z", std::nullopt},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2030-13-01T00:00:00Z", std::nullopt},
      {"2030-01-01T24:00:00Z", std::nullopt},
      {"2030-01-01T00:00:00.Z", std::nullopt},
      {"2030-01-01X00:00:00Z", std::nullopt},
      {"30-01-01T00:00:00Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = parse_product_timestamp(c.text);
    if (!c.seconds) {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error(), "RESPONSE_INVALID");
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(r->seconds, *c.seconds) << c.text;
    EXPECT_EQ(r->nanos, c.nanos) << c.text;
  }
}

TEST(ProductRetryTime, SaturatesInsteadOfOverflowing) {
  const auto now = std::chrono::steady_clock::now();
  // That many seconds cannot be added to a steady_clock time. The sum has to stop at the latest
  // time point, since wrapping round would put the retry in the past.
  EXPECT_EQ(saturating_later(now, milliseconds(0), 18446744073709551615ull), std::chrono::steady_clock::time_point::max());
  // Both delays are added: 255 ms and 30 s make 30255 ms.
  EXPECT_EQ(saturating_later(now, milliseconds(255), 30), now + milliseconds(30255));
}

TEST(ProductEnvelope, RepliesAreCheckedInOrder) {
  ProductFixture f;
  // The JSON around the padding is 25 characters long, so 131047 are added to reach 131072
  // exactly. That body must pass, and the same body with one space more must fail, although the
  // space changes nothing in the JSON.
  const std::string big_padding(131072 - std::string(R"({"request_id":"r","p":""})").size(), 'x');
  const std::string exact = std::string(R"({"request_id":"r","p":")") + big_padding + "\"}";
  ASSERT_EQ(exact.size(), 131072u);
  // Both this reply and the next break off, yet they end in different codes. Here the announced
  // length is already over the limit, which makes the response invalid; the short one is within
  // bounds and counts as a network fault.
  FakeReply lying = with_headers(200, std::string(200000, ' '), {{"Cache-Control", "no-store"}});
  lying.split_at = 0;
  lying.cut_body = true;
  FakeReply cut = with_headers(200, kOkBody, {{"Cache-Control", "no-store"}});
  cut.split_at = 5;
  cut.cut_body = true;
  // The Cache-Control rows show that the value is read as a list with spaces trimmed, so "private,
  // no-store " passes, and that case matters, so "No-Store" does not. A redirect is treated as an
  // invalid response and not followed.
  struct Case {
    const char* name;
    FakeReply reply;
    const char* code;  // null: success
    // The id is passed on with an error the service reported in proper form. If the envelope
    // itself is faulty, none is given, even where the body held one.
    std::optional<std::string> request_id;
    // Status and code are judged together: SESSION_EXPIRED asks for a new sign-in with 401 but not
    // with 403, and a 401 with RATE_LIMITED does not ask for one either.
    bool reauth = false;
    std::optional<std::uint64_t> retry_after = std::nullopt;
  } cases[] = {
      {"ok", with_headers(200, kOkBody, {{"Cache-Control", "private, no-store "}}), nullptr, "r-1"},
      {"no data", with_headers(201, R"({"request_id":"r-2"})", {{"Cache-Control", "no-store"}}), nullptr, "r-2"},
      {"exactly the limit", with_headers(200, exact, {{"Cache-Control", "no-store"}}), nullptr, "r"},
      {"over the limit", with_headers(200, exact + " ", {{"Cache-Control", "no-store"}}), "RESPONSE_INVALID", {}},
      {"announced over the limit", lying, "RESPONSE_INVALID", {}},
      {"body cut short", cut, "NETWORK_UNAVAILABLE", {}},
      {"no cache control", with_headers(200, kOkBody, {}), "RESPONSE_INVALID", {}},
      {"No-Store", with_headers(200, kOkBody, {{"Cache-Control", "No-Store"}}), "RESPONSE_INVALID", {}},
      {"empty request id", with_headers(200, R"({"request_id":""})", {{"Cache-Control", "no-store"}}), "RESPONSE_INVALID", {}},
      {"not json", with_headers(200, "{", {{"Cache-Control", "no-store"}}), "RESPONSE_INVALID", {}},
      {"member twice", with_headers(200, R"({"request_id":"a","data":{"k":1,"k":2}})", {{"Cache-Control", "no-store"}}),
       "RESPONSE_INVALID", {}},
      {"401 session expired", FakeProductService::error(401, "SESSION_EXPIRED", "r-e"), "SESSION_EXPIRED", "r-e", true},
      {"403 session expired", FakeProductService::error(403, "SESSION_EXPIRED", "r-f"), "SESSION_EXPIRED", "r-f", false},
      {"409 identity", FakeProductService::error(409, "GOOGLE_IDENTITY_INVALID", "r-g"), "GOOGLE_IDENTITY_INVALID", "r-g", true},
      {"401 rate limited", FakeProductService::error(401, "RATE_LIMITED", "r-h"), "RATE_LIMITED", "r-h", false},
      {"error without retryable",
       with_headers(400, R"({"request_id":"r","error":{"code":"X","message":"m"}})", {{"Cache-Control", "no-store"}}),
       "RESPONSE_INVALID", {}},
      {"error with empty message",
       with_headers(400, R"({"request_id":"r","error":{"code":"X","message":"","retryable":true}})",
                    {{"Cache-Control", "no-store"}}),
       "RESPONSE_INVALID", {}},
      {"redirect", with_headers(302, kOkBody, {{"Cache-Control", "no-store"}, {"Location", "/elsewhere"}}),
       "RESPONSE_INVALID", {}},
  };
  // A rate limit's Retry-After comes with the service's code.
  FakeReply limited = FakeProductService::error(429, "RATE_LIMITED", "r-l");
  limited.headers.emplace_back("Retry-After", "30");
  for (auto& c : cases) {
    // One fixture serves all the rows, so a reply left over from one must not answer the next.
    f.service.server().clear_scripts();
    f.service.server().script("POST", "/v1/probe", c.reply);
    auto r = send_product_api_request(*f.app, f.address(), "POST", "/v1/probe", std::nullopt, Json::object());
    if (!c.code) {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().code;
      EXPECT_EQ(r->request_id, *c.request_id) << c.name;
      continue;
    }
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().code, c.code) << c.name;
    EXPECT_EQ(r.error().request_id, c.request_id) << c.name;
    EXPECT_EQ(r.error().requires_reauthentication, c.reauth) << c.name;
    EXPECT_FALSE(r.error().local_failure) << c.name;
    EXPECT_FALSE(r.error().refresh_uncertain) << c.name;
  }
  EXPECT_EQ(f.service.server().request_count(), std::size(cases));  // none repeated, none followed
  f.service.server().script("POST", "/v1/limited", limited);
  auto r = send_product_api_request(*f.app, f.address(), "POST", "/v1/limited", std::nullopt, std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().retry_after, 30u);
}

TEST(ProductRequest, SendsItsHeadersAndCompactBodyToTheAddressPath) {
  ProductFixture f;
  f.service.server().script("POST", "/api/v1/sessions/refresh", FakeProductService::ok(Json{{"k", "v"}}, "r-9"));
  // Outer spaces, the scheme in capitals and the slashes at the end must all be tidied away. The
  // remaining /api is then joined with /v1/sessions/refresh, giving the path scripted above.
  auto address = normalise_product_api_base_url("  HTTPS://127.0.0.1:" + std::to_string(f.service.server().port()) + "/api//");
  ASSERT_TRUE(address.ok());
  auto r = send_product_api_request(*f.app, *address, "POST", "/v1/sessions/refresh", std::string("tok-1"),
                                    Json{{"refresh_token", "rt"}, {"app_version", "1"}});
  ASSERT_TRUE(r.ok()) << r.error().code;
  EXPECT_EQ(r->data, (Json{{"k", "v"}}));
  auto sent = f.service.server().requests_to("POST", "/api/v1/sessions/refresh");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Accept"), "application/json");
  EXPECT_EQ(sent[0].header("Cache-Control"), "no-store");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(sent[0].has_header("User-Agent"));
  // The body has no spaces and its members are sorted by name: app_version comes first though it
  // was passed second.
  EXPECT_EQ(sent[0].body, R"({"app_version":"1","refresh_token":"rt"})");
}

TEST(ProductRequest, OnlyGetIsRepeatedAndItPausesThroughTheClock) {
  FakeReply unavailable = FakeProductService::error(503, "SERVICE_UNAVAILABLE");
  // Copies the plain 503 before adding the header, so the rows without Retry-After are not
  // affected.
  auto after = [&](const char* seconds) {
    FakeReply r = unavailable;
    r.headers.emplace_back("Retry-After", seconds);
    return r;
  };
  struct Case {
    const char* name;
    std::string method;
    std::vector<FakeReply> replies;
    // Three attempts are the most a GET gets: the row without Retry-After has a success waiting in
    // fourth place that is never fetched. A wait of 11 s is not entered into at all, so that row
    // ends after one request. A POST is not repeated even after a 503.
    std::size_t requests;
    // Up to 255 ms are added to the base pause. Retry-After 2 gives 2000 to 2255 ms. Without the
    // header the base is 250 ms and then doubles to 500, giving 250 to 505 and 500 to 755.
    std::vector<std::pair<int, int>> pauses;  // inclusive bounds in ms
    const char* code;                         // null: success
  } cases[] = {
      {"POST meets 503", "POST", {unavailable, FakeProductService::ok(nullptr)}, 1, {}, "SERVICE_UNAVAILABLE"},
      {"GET with Retry-After 2", "GET", {after("2"), FakeProductService::ok(nullptr)}, 2, {{2000, 2255}}, nullptr},
      {"GET with Retry-After 11", "GET", {after("11"), FakeProductService::ok(nullptr)}, 1, {}, "SERVICE_UNAVAILABLE"},
      {"GET without Retry-After", "GET", {unavailable, unavailable, unavailable, FakeProductService::ok(nullptr)}, 3,
       {{250, 505}, {500, 755}}, "SERVICE_UNAVAILABLE"},
      {"GET after 429", "GET", {FakeProductService::error(429, "RATE_LIMITED"), FakeProductService::ok(nullptr)}, 2,
       {{250, 505}}, nullptr},
  };
  for (auto& c : cases) {
    ProductFixture f;
    for (auto& reply : c.replies) f.service.server().script(c.method, "/v1/x", reply);
    auto r = send_product_api_request(*f.app, f.address(), c.method, "/v1/x", std::nullopt, std::nullopt);
    EXPECT_EQ(f.service.server().request_count(), c.requests) << c.name;
    auto sleeps = f.clock.sleeps();
    // The number of pauses is checked first because the loop uses one index for both lists.
    ASSERT_EQ(sleeps.size(), c.pauses.size()) << c.name;
    for (std::size_t i = 0; i < sleeps.size(); ++i) {
      EXPECT_GE(sleeps[i].count(), c.pauses[i].first) << c.name;
      EXPECT_LE(sleeps[i].count(), c.pauses[i].second) << c.name;
    }
    if (c.code) {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error().code, c.code) << c.name;
    } else {
      EXPECT_TRUE(r.ok()) << c.name;
    }
  }
}

TEST(ProductRequest, OnlyARequestThatNeverLeftIsALocalFailure) {
  // The short timeout keeps the stalling rows quick; kStall has to be longer than it, or those
  // replies would arrive in time.
  ProductFixture f(kShortHttpTimeout);
  // A port nobody listens on.
  int closed_port = 0;
  {
    httplib::Server probe;
    closed_port = probe.bind_to_any_port("127.0.0.1");
  }
  FakeReply reset;
  reset.close_without_reply = true;
  FakeReply stall = FakeProductService::ok(nullptr);
  stall.delay_before_head = kStall;
  FakeReply stalled_body = FakeProductService::ok(Json{{"k", "v"}});
  // The head and the first bytes arrive and then the body stops, so the timeout has to cover
  // reading the body as well as waiting for the head.
  stalled_body.split_at = 3;
  stalled_body.pause_mid_body = kStall;
  f.service.server().script("POST", "/reset", reset);
  f.service.server().script("POST", "/stall", stall);
  f.service.server().script("POST", "/stalled-body", stalled_body);

  struct Case {
    const char* name;
    // Names under .invalid are reserved and never resolve, so this row fails at the name lookup on
    // any network.
    std::string address;
    std::string path;
    std::optional<std::string> bearer;
    // True when the request cannot have reached the service: no connection, no address, or a token
    // with a line break that cannot stand in a header. False once it was sent, because the service
    // may have acted on it even though no full answer came back.
    bool local;
  } cases[] = {
      {"closed port", "https://127.0.0.1:" + std::to_string(closed_port), "/x", std::nullopt, true},
      {"unresolvable host", "https://no-such-host.invalid", "/x", std::nullopt, true},
      {"bearer that cannot be sent", f.address(), "/x", std::string("a\nb"), true},
      {"reset after the request", f.address(), "/reset", std::nullopt, false},
      {"no head in time", f.address(), "/stall", std::nullopt, false},
      {"body stalls", f.address(), "/stalled-body", std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto r = send_product_api_request(*f.app, c.address, "POST", c.path, c.bearer, Json::object());
    ASSERT_FALSE(r.ok()) << c.name;
    // The code is the same for all the rows, so local_failure is what tells a caller the two kinds
    // apart.
    EXPECT_EQ(r.error().code, "NETWORK_UNAVAILABLE") << c.name;
    EXPECT_EQ(r.error().local_failure, c.local) << c.name;
    EXPECT_FALSE(r.error().request_id) << c.name;
  }
}

TEST(ProductRequest, TheServiceIsTrustedOnlyThroughTheConfiguredAuthority) {
  ProductFixture f;
  f.service.server().script("POST", "/v1/x", FakeProductService::ok(nullptr));
  AppConfig config = f.app->config();
  // The rest of the configuration stays as it was, so the missing authority is the one thing that
  // can make this request fail.
  config.extra_ca_file.clear();
  App untrusting(f.app->platform(), config, 1);
  auto r = send_product_api_request(untrusting, f.address(), "POST", "/v1/x", std::nullopt, std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "NETWORK_UNAVAILABLE");
  // The TLS handshake fails before any HTTP is sent, which makes this a local failure; the count
  // of 0 below confirms that the scripted reply was not asked for.
  EXPECT_TRUE(r.error().local_failure);
  EXPECT_EQ(f.service.server().request_count(), 0u);
}
