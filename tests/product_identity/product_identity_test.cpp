#include "product_identity/product_identity_state.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/headless/headless_platform.hpp"
#include "product_identity/product_service_address.hpp"
#include "core/app.hpp"

using namespace ardun;
namespace headless = ardun::platform::headless;

TEST(ProductServiceAddress, OnlyPlainHttpsAddressesAreUsable) {
  struct Case {
    const char* in;
    const char* out;  // null: not configured
  } cases[] = {
      {"https://Maker.Example/", "https://maker.example"},
      {"  https://maker.example:443/api//  ", "https://maker.example/api"},
      {"HTTPS://maker.example:8443", "https://maker.example:8443"},
      {"https://[::1]:9000/v", "https://[::1]:9000/v"},
      {"", nullptr},
      {"   ", nullptr},
      {"http://maker.example", nullptr},
      {"https://user@maker.example", nullptr},
      {"https://user:pw@maker.example", nullptr},
      {"https://maker.example/?", nullptr},
      {"https://maker.example/#x", nullptr},
      {"https:///path", nullptr},
      {"https://maker.example:99999", nullptr},
      {"https://mak er.example", nullptr},
      {"maker.example", nullptr},
  };
  for (const auto& c : cases) {
    auto r = normalise_product_api_base_url(c.in);
    if (c.out) {
      ASSERT_TRUE(r.ok()) << c.in;
      EXPECT_EQ(*r, c.out) << c.in;
    } else {
      ASSERT_FALSE(r.ok()) << c.in;
      EXPECT_EQ(r.error(), "SERVICE_NOT_CONFIGURED") << c.in;
    }
  }
}

TEST(ProductAccountStatus, FreshStateReadsNotConnectedAndFollowsTheServiceAddress) {
  headless::Folders folders{std::nullopt, std::nullopt};
  headless::TestClock clock;
  headless::RecordingOpener opener;
  headless::RecordingEvents events;
  AppConfig config;
  config.site_base = "https://maker.example";
  App app(platform::Platform{&folders, &clock, &opener, &events}, config, 1);
  ProductIdentityState state;

  unsetenv(kProductApiBaseUrlVariable);
  EXPECT_EQ(to_json_text(snapshot_product_account_status(app, state)),
            R"({"state":"not_connected","service_configured":true,"user":null,"error_code":null,)"
            R"("request_id":null,"requires_reauthentication":false,"generation":0,"logout_scope":null})");
  setenv(kProductApiBaseUrlVariable, "http://insecure.example", 1);
  EXPECT_FALSE(snapshot_product_account_status(app, state)["service_configured"].get<bool>());
  setenv(kProductApiBaseUrlVariable, "https://other.example", 1);
  EXPECT_TRUE(snapshot_product_account_status(app, state)["service_configured"].get<bool>());
  unsetenv(kProductApiBaseUrlVariable);

  state.user = ProductUser{"u1", "google", "sub-1", std::nullopt, false};
  EXPECT_EQ(to_json_text(emit_product_account_changed(app, state)["user"]),
            R"({"user_id":"u1","identity_provider":"google","google_sub":"sub-1","email":null,"email_verified":false})");
  ASSERT_EQ(events.events().size(), 1u);
  EXPECT_EQ(events.events()[0].name, kProductAccountChangedEvent);
}

namespace {

struct StateFixture {
  headless::Folders folders{std::nullopt, std::nullopt};
  headless::TestClock clock;
  headless::RecordingOpener opener;
  headless::RecordingEvents events;
  App app{platform::Platform{&folders, &clock, &opener, &events}, [] {
            AppConfig c;
            c.site_base = "https://maker.example";
            return c;
          }(),
          1};
  ProductIdentityState state;

  // Every change sends exactly one event, and it carries the status as it now reads.
  void expect_one_event_equal_to_status(const char* what) {
    auto sent = events.events();
    ASSERT_EQ(sent.size(), 1u) << what;
    EXPECT_EQ(to_json_text(sent[0].payload), to_json_text(snapshot_product_account_status(app, state))) << what;
    events.clear();
  }
};

ProductApiError service_error(std::string code, bool reauth = false, std::optional<std::uint64_t> retry = std::nullopt) {
  ProductApiError e = ProductApiError::remote(std::move(code));
  e.request_id = "req-1";
  e.requires_reauthentication = reauth;
  e.retry_after = retry;
  return e;
}

}  // namespace

TEST(ProductAccountState, FailureTable) {
  using std::chrono::milliseconds;
  struct Case {
    ProductApiError error;
    bool uncertain;
    const char* state;
    bool reauth;
    bool token_dropped;
    std::optional<std::pair<int, int>> retry_ms;  // bounds from now
  } cases[] = {
      {service_error("RATE_LIMITED", false, 30), false, "unknown", false, false, {{30000, 30255}}},
      {service_error("SERVICE_UNAVAILABLE"), false, "unknown", false, false, {{2000, 2255}}},
      {ProductApiError::remote("NETWORK_UNAVAILABLE"), false, "unknown", false, false, {{2000, 2255}}},
      {service_error("SESSION_INVALID", true), false, "verification_failed", true, true, {}},
      {ProductApiError::local("SECURE_STORAGE_UNAVAILABLE"), false, "unknown", false, true, {}},
      {ProductApiError::local("SERVICE_NOT_CONFIGURED"), false, "not_connected", false, false, {}},
      {service_error("OAUTH_CLIENT_NOT_ALLOWED"), false, "not_connected", false, false, {}},
      {ProductApiError::local("REFRESH_RESULT_UNCERTAIN"), true, "unknown", true, false, {}},
      {[] {
         auto e = ProductApiError::remote("RESPONSE_INVALID");
         e.refresh_uncertain = true;
         return e;
       }(),
       false, "unknown", true, false, {}},
  };
  for (const auto& c : cases) {
    StateFixture f;
    f.state.user = ProductUser{"u1", "google", "sub-1", std::nullopt, false};
    f.state.access_token = "at";
    f.state.access_expires_at = "2099-01-01T00:00:00Z";
    const auto before = f.clock.monotonic_now();
    ASSERT_TRUE(apply_product_failure_status(f.app, f.state, 0, c.error, c.uncertain).ok());
    const auto after = f.clock.monotonic_now();
    EXPECT_EQ(f.state.state, c.state) << c.error.code;
    EXPECT_EQ(f.state.error_code, c.error.code);
    EXPECT_EQ(f.state.request_id, c.error.request_id) << c.error.code;
    EXPECT_EQ(f.state.requires_reauthentication, c.reauth) << c.error.code;
    EXPECT_EQ(!f.state.access_token.has_value(), c.token_dropped) << c.error.code;
    EXPECT_TRUE(f.state.user) << c.error.code;
    ASSERT_EQ(f.state.next_retry_at.has_value(), c.retry_ms.has_value()) << c.error.code;
    if (c.retry_ms) {
      EXPECT_GE(*f.state.next_retry_at, before + milliseconds(c.retry_ms->first)) << c.error.code;
      EXPECT_LE(*f.state.next_retry_at, after + milliseconds(c.retry_ms->second)) << c.error.code;
    }
    f.expect_one_event_equal_to_status(c.error.code.c_str());
  }
}

TEST(ProductAccountState, AServiceChosenRetryAfterBeyondTheClockSaturates) {
  StateFixture f;
  ASSERT_TRUE(
      apply_product_failure_status(f.app, f.state, 0, service_error("RATE_LIMITED", false, 18446744073709551615ull), false)
          .ok());
  EXPECT_EQ(f.state.next_retry_at, std::chrono::steady_clock::time_point::max());
}

TEST(ProductAccountState, StaleResultsChangeNothingAndSendNothing) {
  StateFixture f;
  auto g = set_product_status_loading(f.app, f.state);
  ASSERT_TRUE(g.ok());
  f.expect_one_event_equal_to_status("loading");
  f.state.user = ProductUser{"u1", "google", "sub-1", std::nullopt, false};
  reset_product_identity(f.app, f.state);
  f.expect_one_event_equal_to_status("reset");
  const std::string before = to_json_text(snapshot_product_account_status(f.app, f.state));
  ASSERT_TRUE(apply_product_failure_status(f.app, f.state, *g, service_error("SESSION_INVALID", true), false).ok());
  auto verified = apply_product_verified_status(f.app, f.state, *g, "sub-1");
  ASSERT_FALSE(verified.ok());
  EXPECT_EQ(verified.error().code, "ACCOUNT_CONTEXT_CHANGED");
  EXPECT_EQ(to_json_text(snapshot_product_account_status(f.app, f.state)), before);
  EXPECT_TRUE(f.events.events().empty());
  EXPECT_EQ(f.state.generation, 1u);
}

TEST(ProductAccountState, LoadingThenVerified) {
  StateFixture f;
  f.state.request_id = "req-session";
  f.state.requires_reauthentication = true;
  f.state.error_code = "X";
  f.state.logout_scope = "local_only";
  auto g = set_product_status_loading(f.app, f.state);
  ASSERT_TRUE(g.ok());
  f.expect_one_event_equal_to_status("loading");
  EXPECT_EQ(f.state.state, "loading");
  EXPECT_FALSE(f.state.error_code);
  EXPECT_FALSE(f.state.logout_scope);
  EXPECT_EQ(f.state.request_id, "req-session");
  EXPECT_TRUE(f.state.requires_reauthentication);

  // No user, or another Google account's: refused without a change.
  EXPECT_EQ(apply_product_verified_status(f.app, f.state, *g, "sub-1").error().code, "ACCOUNT_CONTEXT_CHANGED");
  f.state.user = ProductUser{"u1", "google", "sub-1", std::nullopt, false};
  EXPECT_EQ(apply_product_verified_status(f.app, f.state, *g, "SUB-1").error().code, "ACCOUNT_CONTEXT_CHANGED");
  EXPECT_TRUE(f.events.events().empty());
  f.state.next_retry_at = f.clock.monotonic_now();
  ASSERT_TRUE(apply_product_verified_status(f.app, f.state, *g, "sub-1").ok());
  f.expect_one_event_equal_to_status("verified");
  EXPECT_EQ(f.state.state, "verified");
  EXPECT_FALSE(f.state.requires_reauthentication);
  EXPECT_FALSE(f.state.next_retry_at);
  EXPECT_TRUE(f.state.last_attempt_at);
  EXPECT_EQ(f.state.request_id, "req-session");

  EXPECT_TRUE(is_session_current(f.state, *g, "u1", "sub-1"));
  EXPECT_FALSE(is_session_current(f.state, *g, "u1", "Sub-1"));
  EXPECT_FALSE(is_session_current(f.state, *g + 1, "u1", "sub-1"));
  f.state.signed_out = true;
  EXPECT_FALSE(is_session_current(f.state, *g, "u1", "sub-1"));
}

TEST(ProductAccountState, APoisonedStateLockFailsChangesButNotReads) {
  StateFixture f;
  f.state.user = ProductUser{"u1", "google", "sub-1", std::nullopt, false};
  try {
    auto guard = f.state.lock.lock();
    throw std::runtime_error("inside");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(f.state.lock.poisoned());
  EXPECT_FALSE(set_product_status_loading(f.app, f.state).ok());
  EXPECT_FALSE(apply_product_failure_status(f.app, f.state, 0, service_error("X"), false).ok());
  EXPECT_FALSE(apply_product_verified_status(f.app, f.state, 0, "sub-1").ok());
  EXPECT_TRUE(is_session_current(f.state, 0, "u1", "sub-1"));
  EXPECT_EQ(snapshot_product_account_status(f.app, f.state)["state"], "not_connected");
  EXPECT_TRUE(f.events.events().empty());
}
