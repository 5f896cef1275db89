// The maker sign-in carried by the Google sign-in, against the fake Google, the scripted
// browser and the maker service fake.
#include "product_identity/product_sign_in.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "common/utf16.hpp"
#include "fakes/fake_product_service.hpp"
#include "google_tasks/sign_in_fixture.hpp"
#include "product_identity/product_account_restore.hpp"
#include "product_identity/product_service_address.hpp"

using namespace ardun;
using namespace ardun::testing;
using std::chrono::milliseconds;

namespace {

// Google's scripted token answer carries this value and the exchange body is expected to repeat it
// word for word, which proves that the ID token is passed on unchanged.
constexpr const char* kIdToken = "id-token-for:sub-new";

// A Google sign-in rig and a maker service fake joined for one test. Member order matters: rig is
// built from the CA file of service, so service must come first, and address is destroyed first,
// before the service it names.
struct MakerRig {
  FakeProductService service;
  SignInRig rig{service.ca_file()};
  // Optional because it can only be filled once service has its base URL, and because a test may
  // emplace another value. Emplacing destroys the old override before it makes the new one.
  std::optional<ScopedEnv> address;

  MakerRig() {
    address.emplace(kProductApiBaseUrlVariable, service.base_url());
    // Registered under the base type ProductSignInHandoff, not under the concrete class, so the
    // Google sign-in can reach the maker sign-in without naming it.
    rig.app.manage<ProductSignInHandoff>(std::make_shared<ProductServiceSignIn>());
    rig.google_answers({{"access_token", "at-new"}, {"expires_in", 3599}, {"refresh_token", "rt-new"},
                        {"token_type", "Bearer"}, {"id_token", kIdToken}},
                       {{"sub", "sub-new"}, {"name", "Grace"}, {"email", "grace@example.com"}});
  }
  // Returns the Google outcome only; a maker failure shows up in the events instead. Waiting for
  // the runtime to go idle lets background work such as the activity report finish before a test
  // counts requests or reads the store.
  Result<GoogleAuthStatus> sign_in() {
    auto r = rig.sign_in();
    rig.app.runtime().wait_idle();
    return r;
  }
  // Keeps only the account-changed events, in the order they were emitted. Each payload goes
  // through text into a Json value, so that it can be compared with what user_for builds.
  std::vector<Json> maker_events() {
    std::vector<Json> out;
    for (const auto& e : rig.events.events())
      if (e.name == kProductAccountChangedEvent) out.push_back(Json::parse(to_json_text(e.payload)));
    return out;
  }
  std::vector<std::string> maker_states() {
    std::vector<std::string> out;
    for (const auto& e : maker_events()) out.push_back(e["state"]);
    return out;
  }
  // Reads the nonce from the first browser page opened. The at(0) throws if no page was opened, so
  // call it only after a sign-in that reached the browser.
  std::string nonce_sent() { return read_authorization_url(rig.opener.opened().at(0))->query["nonce"]; }
  std::size_t exchanges() { return service.server().requests_to("POST", "/v1/auth/google/exchange").size(); }
  // Looks the entry up by service address and Google account, with the suffix that the store's
  // record name carries. The blob is UTF-16LE and is turned into UTF-8 for comparison; no record
  // gives nullopt.
  std::optional<std::string> stored_entry() {
    auto rec = rig.store.record(product_session_entry_name(service.base_url(), "sub-new") + ".Pellumo");
    if (!rec) return std::nullopt;
    return utf16le_to_utf8(rec->blob);
  }
  std::filesystem::path marker() {
    return *signed_out_marker_path(rig.app, service.base_url(), "sub-new");
  }
};

// The sub decides whether the user fits the signed-in account: "sub-new" matches the rig and gives
// the user_id "u-sub-new", while another sub stands for a different Google account.
Json user_for(const std::string& sub) {
  return {{"user_id", "u-" + sub}, {"identity_provider", "google"}, {"google_sub", sub},
          {"email", sub + "@example.com"}, {"email_verified", true}};
}

// A null session leaves the "session" key out of the data altogether instead of sending it as
// null.
FakeReply exchange_reply(Json user, Json session) {
  Json data = {{"user", std::move(user)}};
  if (!session.is_null()) data["session"] = std::move(session);
  return FakeProductService::ok(data, "req-exchange");
}

Json good_session() {
  return {{"session_id", "sess-9"}, {"access_token", "at-9"}, {"access_expires_at", "2099-01-01T00:00:00Z"},
          {"refresh_token", "rt-9"}, {"refresh_expires_at", "2099-06-01T00:00:00Z"}};
}

}  // namespace

// The whole successful path: the challenge gives the nonce, the nonce goes into the browser
// address, and the ID token that comes back is exchanged together with the challenge id for a
// session.
TEST(ProductSignIn, AGoogleSignInOpensTheMakerSession) {
  MakerRig m;
  auto r = m.sign_in();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->signed_in);
  auto challenges = m.service.server().requests_to("POST", "/v1/auth/google/challenges");
  ASSERT_EQ(challenges.size(), 1u);
  EXPECT_EQ(challenges[0].body, R"({"app_version":"0.1.60","client_kind":"desktop"})");
  EXPECT_EQ(m.nonce_sent(), "nonce-1");
  auto exchanges = m.service.server().requests_to("POST", "/v1/auth/google/exchange");
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_EQ(exchanges[0].body, std::string(R"({"challenge_id":"ch-1","id_token":")") + kIdToken + "\"}");
  EXPECT_EQ(m.maker_states(), (std::vector<std::string>{"not_connected", "loading", "verified"}));
  auto last = m.maker_events().back();
  EXPECT_EQ(last["user"], user_for("sub-new"));
  EXPECT_EQ(last["request_id"], "req-exchange");
  auto stored = m.stored_entry();
  ASSERT_TRUE(stored);
  auto record = read_stored_refresh(*stored);
  ASSERT_TRUE(record.ok());
  // The session id and refresh token are made by the fake, so they are taken from the stored text
  // and the full text is rebuilt around them. The comparison with the service's current token
  // below keeps this from proving only itself.
  EXPECT_EQ(*stored, stored_refresh_text(StoredRefresh{*read_product_user(user_for("sub-new")), record->session_id,
                                                       record->refresh_token, "2099-06-01T00:00:00Z", false}));
  EXPECT_EQ(m.service.current_refresh_token(record->session_id), record->refresh_token);
  EXPECT_EQ(m.service.activity_count(), 1u);
}

// The Google sign-in must succeed even when the maker service gives no usable challenge. It then
// uses a nonce of its own, 32 characters long, and the maker state ends as unknown because there
// is no identity to exchange.
TEST(ProductSignIn, WithoutAUsableChallengeNoExchangeHappens) {
  auto challenge = [](Json data) { return FakeProductService::ok(data, "req-c"); };
  FakeReply unavailable = FakeProductService::error(503, "SERVICE_UNAVAILABLE");
  // Each row spoils one thing. The row with another offset is still decades ahead of the clock, so
  // it is refused for being written with +01:00 instead of Z, not for its age.
  struct Case {
    const char* name;
    FakeReply reply;
  } cases[] = {
      {"expired", challenge({{"challenge_id", "c"}, {"nonce", "n"}, {"expires_at", "2000-01-01T00:00:00Z"}})},
      {"another offset", challenge({{"challenge_id", "c"}, {"nonce", "n"}, {"expires_at", "2099-01-01T00:00:00+01:00"}})},
      {"empty nonce", challenge({{"challenge_id", "c"}, {"nonce", ""}, {"expires_at", "2099-01-01T00:00:00Z"}})},
      {"nonce not a string", challenge({{"challenge_id", "c"}, {"nonce", 5}, {"expires_at", "2099-01-01T00:00:00Z"}})},
      {"empty data", challenge(Json::object())},
      {"service unavailable", unavailable},
  };
  for (const auto& c : cases) {
    MakerRig m;
    m.service.server().script("POST", "/v1/auth/google/challenges", c.reply);
    auto r = m.sign_in();
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    EXPECT_EQ(m.nonce_sent().size(), 32u) << c.name;
    EXPECT_NE(m.nonce_sent(), "n") << c.name;
    EXPECT_EQ(m.exchanges(), 0u) << c.name;
    auto last = m.maker_events().back();
    EXPECT_EQ(last["state"], "unknown") << c.name;
    EXPECT_EQ(last["error_code"], "GOOGLE_IDENTITY_REQUIRED") << c.name;
  }
  MakerRig blank;
  // An address of blanks counts as no address: nothing is sent at all, and the state is
  // not_connected with SERVICE_NOT_CONFIGURED instead of unknown.
  blank.address.emplace(kProductApiBaseUrlVariable, "  ");
  ASSERT_TRUE(blank.sign_in().ok());
  EXPECT_EQ(blank.service.server().request_count(), 0u);
  EXPECT_EQ(blank.maker_events().back()["state"], "not_connected");
  EXPECT_EQ(blank.maker_events().back()["error_code"], "SERVICE_NOT_CONFIGURED");
}

// The expiry is checked twice, on receipt and again before the exchange. At t0 the challenge has
// 60 seconds left, so its nonce is used; opening the browser moves the clock to exactly the expiry
// time, and that moment already counts as expired.
TEST(ProductSignIn, AChallengeThatExpiresDuringTheBrowserWait) {
  MakerRig m;
  const auto t0 = std::chrono::system_clock::time_point(std::chrono::seconds(1900000000));
  m.rig.clock.set_system_now(t0);
  m.service.set_challenge_expires_at("2030-03-17T17:47:40Z");  // t0 + 60 s
  m.rig.on_open = [&](const std::string&) { m.rig.clock.set_system_now(t0 + std::chrono::seconds(60)); };
  ASSERT_TRUE(m.sign_in().ok());
  EXPECT_EQ(m.nonce_sent(), "nonce-1");
  EXPECT_EQ(m.exchanges(), 0u);
  EXPECT_EQ(m.maker_events().back()["error_code"], "AUTH_CHALLENGE_EXPIRED");
  EXPECT_FALSE(m.stored_entry());
}

// Once the exchange has been sent, a bad reply must leave no stored entry and no activity report,
// while the Google sign-in itself stays good.
TEST(ProductSignIn, ExchangeRepliesThatStoreNothing) {
  Json no_email = user_for("sub-new");
  no_email.erase("email");
  FakeReply identity = FakeProductService::error(401, "GOOGLE_IDENTITY_INVALID", "req-identity");
  FakeReply limited = FakeProductService::error(429, "RATE_LIMITED", "req-limited");
  // This is the largest unsigned 64-bit number. Added to a clock time it would overflow, so the
  // row checks that such a wait still ends as a plain RATE_LIMITED.
  limited.headers.emplace_back("Retry-After", "18446744073709551615");
  Json bad_session = good_session();
  bad_session["access_expires_at"] = "2000-01-01T00:00:00Z";
  struct Case {
    const char* name;
    FakeReply reply;
    const char* state;
    const char* code;
    // Filled only for error replies. A successful reply whose content is refused reports null,
    // although exchange_reply sends "req-exchange".
    Json request_id;
    bool reauth;
  } cases[] = {
      {"user without email", exchange_reply(no_email, good_session()), "unknown", "RESPONSE_INVALID", nullptr, false},
      {"another Google account", exchange_reply(user_for("sub-other"), good_session()), "unknown",
       "ACCOUNT_CONTEXT_CHANGED", nullptr, false},
      {"no session", exchange_reply(user_for("sub-new"), nullptr), "unknown", "RESPONSE_INVALID", nullptr, false},
      {"expired session", exchange_reply(user_for("sub-new"), bad_session), "unknown", "RESPONSE_INVALID", nullptr,
       false},
      {"identity refused", identity, "verification_failed", "GOOGLE_IDENTITY_INVALID", "req-identity", true},
      {"rate limited for ever", limited, "unknown", "RATE_LIMITED", "req-limited", false},
  };
  for (const auto& c : cases) {
    MakerRig m;
    m.service.server().script("POST", "/v1/auth/google/exchange", c.reply);
    auto r = m.sign_in();
    ASSERT_TRUE(r.ok()) << c.name;
    EXPECT_TRUE(r->signed_in) << c.name;
    auto last = m.maker_events().back();
    EXPECT_EQ(last["state"], c.state) << c.name;
    EXPECT_EQ(last["error_code"], c.code) << c.name;
    EXPECT_EQ(last["request_id"], c.request_id) << c.name;
    EXPECT_EQ(last["requires_reauthentication"], c.reauth) << c.name;
    EXPECT_FALSE(m.stored_entry()) << c.name;
    EXPECT_EQ(m.service.activity_count(), 0u) << c.name;
  }
  // A user whose e-mail is null is accepted.
  MakerRig m;
  // The key is present with a null value here, whereas the first row of the table erased it; only
  // the missing key is an invalid reply.
  Json null_email = user_for("sub-new");
  null_email["email"] = nullptr;
  m.service.server().script("POST", "/v1/auth/google/exchange", exchange_reply(null_email, good_session()));
  ASSERT_TRUE(m.sign_in().ok());
  EXPECT_EQ(m.maker_events().back()["state"], "verified");
}

TEST(ProductSignIn, ASignInRemovesTheMarkerSoTheNextStartRestores) {
  MakerRig m;
  std::filesystem::create_directories(m.marker().parent_path());
  // The stream is a temporary that closes at the end of the statement, so the marker is complete
  // on disk before the sign-in looks for it.
  std::ofstream(m.marker()) << "local sign-out; contains no credentials\n";
  ASSERT_TRUE(m.sign_in().ok());
  EXPECT_FALSE(std::filesystem::exists(m.marker()));

  // A new process on the same folders and store.
  auto fresh = std::make_shared<ProductIdentityState>();
  // Platform and configuration are shared but both state objects are new, so a verified result can
  // only come from the stored entry, and only if the marker is gone.
  App next(m.rig.app.platform(), m.rig.app.config(), 1);
  next.manage(std::make_shared<GoogleTasksState>());
  next.manage(fresh);
  auto restored = restore_product_account(next);
  ASSERT_TRUE(restored.ok()) << restored.error();
  EXPECT_EQ((*restored)["state"], "verified");
  next.runtime().wait_idle();
}

TEST(ProductSignIn, SignInAndRestoreWaitForEachOtherWithoutDeadlock) {
  // The sign-in holds the operation lock through a slow exchange; a restore asked for
  // meanwhile waits, then finds the newer attempt and sends nothing.
  MakerRig m;
  FakeReply slow = exchange_reply(user_for("sub-new"), good_session());
  // The delay keeps the exchange open long enough for the other thread to ask for its restore
  // while the sign-in still holds the lock.
  slow.delay_before_head = milliseconds(400);
  m.service.server().script("POST", "/v1/auth/google/exchange", slow);
  std::optional<Result<OrderedJson>> restored;
  std::thread restorer([&] {
    m.service.server().wait_for_requests(2);  // the challenge, then the exchange
    restored.emplace(restore_product_account(m.rig.app));
  });
  ASSERT_TRUE(m.sign_in().ok());
  restorer.join();
  ASSERT_TRUE(restored && restored->ok());
  EXPECT_EQ((**restored)["state"], "verified");
  EXPECT_EQ(m.service.server().requests_to("POST", "/v1/sessions/refresh").size(), 0u);

  // The other way round: a restore in its refresh holds the lock; the sign-in, holding the
  // Google access lock, waits for it and then runs.
  MakerRig n;
  FakeReply slow_refresh = FakeProductService::error(503, "SERVICE_UNAVAILABLE");
  slow_refresh.delay_before_head = milliseconds(400);
  n.service.server().script("POST", "/v1/sessions/refresh", slow_refresh);
  // The restore needs a Google account that is already signed in, and the record saved below for
  // the same sub, or it would end before sending its refresh.
  n.rig.signed_in_before("sub-new", "rt-google");
  StoredRefresh record{*read_product_user(user_for("sub-new")), "sess-1", "rt-1", "2099-06-01T00:00:00Z", false};
  ASSERT_TRUE(save_stored_refresh(n.rig.app, n.service.base_url(), "sub-new", record).ok());
  std::thread restoring([&] { (void)restore_product_account(n.rig.app); });
  // The sign-in may start only when the refresh has reached the service, since that shows the
  // restore already holds the lock. The 503 then ends the restore, and the sign-in must still make
  // its one exchange.
  n.service.server().wait_for_requests(1);
  ASSERT_TRUE(n.sign_in().ok());
  restoring.join();
  EXPECT_EQ(n.exchanges(), 1u);
}
