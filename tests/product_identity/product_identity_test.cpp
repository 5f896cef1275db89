/*
 * Checks how a service address is brought to one canonical form or refused, and how the account
 * status snapshot follows that address and the signed-in user. The status test changes a
 * process-wide environment variable, so it clears it before the first snapshot and again once the
 * overrides are done.
 */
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
  // site_base still holds a usable address here, so false shows that a set but unusable variable
  // is not passed over in its favour.
  setenv(kProductApiBaseUrlVariable, "http://insecure.example", 1);
  EXPECT_FALSE(snapshot_product_account_status(app, state)["service_configured"].get<bool>());
  setenv(kProductApiBaseUrlVariable, "https://other.example", 1);
  EXPECT_TRUE(snapshot_product_account_status(app, state)["service_configured"].get<bool>());
  unsetenv(kProductApiBaseUrlVariable);

  state.user = ProductUser{"u1", "google", "sub-1", std::nullopt, false};
  EXPECT_EQ(to_json_text(emit_product_account_changed(app, state)["user"]),
            R"({"user_id":"u1","identity_provider":"google","google_sub":"sub-1","email":null,"email_verified":false})");
  // The snapshots taken above sent nothing; the one event comes from the emit call.
  ASSERT_EQ(events.events().size(), 1u);
  EXPECT_EQ(events.events()[0].name, kProductAccountChangedEvent);
}
