/*
 * Checks what signing out of the maker account leaves behind: the returned status, the session in
 * memory, the stored refresh entry, the signed-out marker and the revocation request. The fixture
 * starts with a Google account and a stored entry; hold_session adds a live session in memory and
 * at the fake service, without which there is nothing to revoke. The tests then break one part at
 * a time, namely the revocation reply, the service address, the marker or the entry's deletion,
 * and look at how the remaining steps end.
 */
#include "product_identity/product_sign_out.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "product_identity/product_fixture.hpp"

using namespace ardun;
using namespace ardun::testing;
using Call = platform::headless::MemoryCredentials::Call;

namespace {

const ProductUser kUser{"u-1", "google", "sub-1", std::nullopt, true};

struct SignOutFixture : ProductFixture {
  SignOutFixture() {
    sign_in_google();
    StoredRefresh r{kUser, "sess-1", "rt-1", "2099-06-01T00:00:00Z", false};
    EXPECT_TRUE(save_stored_refresh(*app, address(), "sub-1", r).ok());
  }
  // Memory and service must agree on "at-live", because the revocation sends the token from memory
  // and the fake looks up its session by it. Call it before the sign-out under test.
  void hold_session() {
    state->user = kUser;
    state->access_token = "at-live";
    state->access_expires_at = "2099-01-01T00:00:00Z";
    state->state = "verified";
    service.add_session("rt-1", {"sess-1", Json::object(), "2099-06-01T00:00:00Z", "at-live"});
  }
  bool entry_stored() { return credentials.record(product_session_entry_name(address(), "sub-1") + ".Pellumo").has_value(); }
  bool marker_written() { return std::filesystem::exists(*signed_out_marker_path(*app, address(), "sub-1")); }
  std::size_t revocations() { return service.server().requests_to("DELETE", "/v1/sessions/current").size(); }
};

}  // namespace

TEST(ProductSignOut, WithNothingSignedInStillCleansUpForTheGoogleAccount) {
  SignOutFixture f;
  // A starting value other than zero shows that the sign-out adds one to the generation, 4
  // becoming 5, and does not set it to a fixed number.
  f.state->generation = 4;
  auto r = product_sign_out(*f.app);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(to_json_text(*r),
            R"({"state":"not_connected","service_configured":true,"user":null,"error_code":null,"request_id":null,)"
            R"("requires_reauthentication":false,"generation":5,"logout_scope":"local_only"})");
  EXPECT_TRUE(f.state->signed_out);
  EXPECT_TRUE(f.marker_written());
  EXPECT_FALSE(f.entry_stored());
  EXPECT_EQ(f.service.server().request_count(), 0u);
  ASSERT_EQ(f.events.events().size(), 1u);
  EXPECT_EQ(to_json_text(f.events.events()[0].payload), to_json_text(*r));
}

TEST(ProductSignOut, OnlyA204ConfirmsTheRevocation) {
  int closed = 0;
  {
    // The fake lives just long enough to be given a port. Once it is destroyed nothing listens
    // there, which gives the refused connection of the last row.
    FakeProductService gone;
    closed = gone.server().port();
  }
  struct Case {
    std::optional<FakeReply> reply;  // none: the real session endpoint
    bool closed_port;
    const char* scope;
  } cases[] = {
      {std::nullopt, false, "session_revoked"},
      {FakeProductService::ok(nullptr), false, "local_only"},
      {FakeProductService::error(401, "SESSION_INVALID"), false, "local_only"},
      {FakeProductService::error(500, "INTERNAL"), false, "local_only"},
      {std::nullopt, true, "local_only"},
  };
  for (const auto& c : cases) {
    SignOutFixture f;
    f.hold_session();
    // Without a scripted reply the fake's own endpoint answers and ends its session. The scripted
    // rows show that a success status from ok(nullptr) is no confirmation either, yet the local
    // sign-out still completes.
    if (c.reply) f.service.server().script("DELETE", "/v1/sessions/current", *c.reply);
    std::optional<ScopedEnv> elsewhere;
    if (c.closed_port) elsewhere.emplace(kProductApiBaseUrlVariable, "https://127.0.0.1:" + std::to_string(closed));
    auto r = product_sign_out(*f.app);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ((*r)["logout_scope"], c.scope);
    EXPECT_EQ((*r)["state"], "not_connected");
    EXPECT_EQ((*r)["error_code"], nullptr);
    EXPECT_EQ((*r)["user"], nullptr);
    EXPECT_FALSE(f.state->access_token);
    // With the closed port the request never reaches this fake, so there is nothing to inspect.
    if (!c.closed_port) {
      auto sent = f.service.server().requests_to("DELETE", "/v1/sessions/current");
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].header("Authorization"), "Bearer at-live");
      EXPECT_FALSE(sent[0].has_header("Accept"));
      EXPECT_FALSE(sent[0].has_header("Content-Type"));
      EXPECT_TRUE(sent[0].body.empty());
    }
  }
}

TEST(ProductSignOut, AnUnusableAddressClearsMemoryOnly) {
  SignOutFixture f;
  f.hold_session();
  // Plain http is not accepted as a service address. The entry is filed under the address, so
  // without a usable one it stays in the store and only memory is cleared.
  ScopedEnv bad(kProductApiBaseUrlVariable, "http://127.0.0.1:9");
  auto r = product_sign_out(*f.app);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)["logout_scope"], "local_only");
  EXPECT_EQ((*r)["service_configured"], false);
  EXPECT_TRUE(f.entry_stored());
  EXPECT_EQ(f.revocations(), 0u);
  EXPECT_FALSE(f.state->user);
}

TEST(ProductSignOut, CleanUpFailures) {
  // The marker fails in both rounds, which is enough for the storage error. Only when the deletion
  // fails too does the entry survive, and then the state is unknown and the scope null, because
  // the account may come back at the next start.
  for (bool deletion_fails : {false, true}) {
    SignOutFixture f;
    f.hold_session();
    // The marker's folder cannot be made: a file stands in its place.
    std::filesystem::create_directories(f.data_folder());
    std::ofstream(f.data_folder() / "product-auth-state") << "x";
    if (deletion_fails) f.credentials.fail_next(Call::remove, "locked");
    auto r = product_sign_out(*f.app);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ((*r)["error_code"], "SECURE_STORAGE_UNAVAILABLE");
    EXPECT_EQ((*r)["state"], deletion_fails ? "unknown" : "not_connected");
    EXPECT_EQ((*r)["logout_scope"], deletion_fails ? OrderedJson(nullptr) : OrderedJson("session_revoked"));
    EXPECT_EQ(f.entry_stored(), deletion_fails);
    EXPECT_TRUE(f.state->signed_out);
    EXPECT_EQ((*r)["generation"], 1);
  }
}
