/*
 * Drives the session refresh against the TLS fake and the in-memory credential store, with the
 * wall clock pinned so that expiry limits can be tested to the second. Most tests first put the
 * same refresh token in the store and in the fake, then look at three places afterwards: the
 * returned result, the state in memory and the stored record. What happens to the record depends
 * on what is known about the token: it is replaced after a success, deleted after a rejection or
 * expiry, released if the request never left, and kept in quarantine if the outcome is uncertain.
 */
#include "product_identity/product_session_refresh.hpp"

#include <gtest/gtest.h>

#include <httplib.h>

#include <thread>

#include "product_identity/product_fixture.hpp"

using namespace ardun;
using namespace ardun::testing;
using std::chrono::milliseconds;

namespace {

constexpr std::int64_t kNow = 1900000000;
// The Google account here must be the "sub-1" that the helpers below refresh for; a record whose
// user has another one is refused with ACCOUNT_CONTEXT_CHANGED.
const ProductUser kUser{"u-1", "google", "sub-1", std::string("ada@example.com"), true};

// Goes through the product's own writer, so the user the fake serves has the same field names and
// values as the stored one.
Json user_json() { return Json::parse(to_json_text(product_user_json(kUser))); }

struct RefreshFixture : ProductFixture {
  explicit RefreshFixture(milliseconds timeout = milliseconds(10000)) : ProductFixture(timeout) {
    pin_time(kNow);
    // The fake's expiry has to be set from the pinned clock, since the product judges it against
    // that clock and not the real time.
    service.set_access_expires_at(utc_text(kNow + 900));
  }

  // A stored, unquarantined session "sess-1" with refresh token "rt-1" that the fake knows.
  void store(const std::string& address, bool quarantined = false, std::string refresh_expiry = utc_text(kNow + 86400)) {
    StoredRefresh r{kUser, "sess-1", "rt-1", refresh_expiry, quarantined};
    // A failed ASSERT leaves only this helper, not the calling test, which would then go on
    // without a stored record.
    ASSERT_TRUE(save_stored_refresh(*app, address, "sub-1", r).ok());
    service.add_session("rt-1", {"sess-1", user_json(), refresh_expiry, ""});
  }
  // Reads through the product's loader, so nullopt can mean no entry, an entry hidden by the
  // signed-out marker, or a failed read. Tests that expect a deleted entry set no marker, which
  // leaves deletion as the plain reading.
  std::optional<StoredRefresh> stored(const std::string& address) {
    auto marker = signed_out_marker_path(*app, address, "sub-1");
    auto r = load_stored_refresh(*app, *marker, address, "sub-1");
    if (!r.ok() || !r->has_value()) return std::nullopt;
    return **r;
  }
  // Generation 0 is that of a fresh state; a call made with any other number is refused as
  // belonging to another account context.
  ProductResult<std::string> refresh(const std::string& address, std::uint64_t generation = 0) {
    return refresh_product_session(*app, *state, generation, address, "sub-1");
  }
  // Counts what reached the fake, so a connection that fails in the TLS handshake adds nothing.
  std::size_t refresh_requests() { return service.server().requests_to("POST", "/v1/sessions/refresh").size(); }
};

int closed_port() {
  httplib::Server probe;
  return probe.bind_to_any_port("127.0.0.1");
}

}  // namespace

TEST(ProductSessionRefresh, AnswersFromMemoryOnlyWithMoreThan30SecondsLeft) {
  // The limit is strict: at 31 seconds the token in memory is returned and no request is made, at
  // 30 it is passed over and one request fetches another.
  for (int left : {31, 30}) {
    RefreshFixture f;
    f.store(f.address());
    f.state->user = kUser;
    f.state->access_token = "at-memory";
    f.state->access_expires_at = utc_text(kNow + left);
    auto r = f.refresh(f.address());
    ASSERT_TRUE(r.ok()) << left << ": " << r.error().code;
    EXPECT_EQ(*r == "at-memory", left == 31) << left;
    EXPECT_EQ(f.refresh_requests(), left == 31 ? 0u : 1u) << left;
  }
}

TEST(ProductSessionRefresh, SuccessRotatesTheTokenAndKeepsTheSession) {
  RefreshFixture f;
  f.store(f.address());
  auto r = f.refresh(f.address());
  ASSERT_TRUE(r.ok()) << r.error().code;
  auto sent = f.service.server().requests_to("POST", "/v1/sessions/refresh");
  ASSERT_EQ(sent.size(), 1u);
  // The refresh token in the body is the only credential sent; the access token has no part in
  // this request.
  EXPECT_EQ(sent[0].body, R"({"refresh_token":"rt-1"})");
  EXPECT_FALSE(sent[0].has_header("Authorization"));
  EXPECT_TRUE(f.service.access_token_valid(*r));
  auto rec = f.stored(f.address());
  ASSERT_TRUE(rec);
  // Storing the new token matters because the service refuses the old one once it has been used.
  // The session id and the refresh expiry stay as they were: rotation does not lengthen the
  // session.
  EXPECT_EQ(rec->refresh_token, f.service.current_refresh_token("sess-1"));
  EXPECT_NE(rec->refresh_token, "rt-1");
  EXPECT_FALSE(rec->quarantined);
  EXPECT_EQ(rec->session_id, "sess-1");
  EXPECT_EQ(rec->refresh_expires_at, utc_text(kNow + 86400));
  EXPECT_EQ(f.state->user, kUser);
  EXPECT_EQ(f.state->access_token, *r);
  EXPECT_EQ(f.state->access_expires_at, utc_text(kNow + 900));
  // rfind with position 0 tests for a prefix; a missing id becomes an empty string, which gives
  // npos and fails the check.
  EXPECT_EQ(f.state->request_id.value_or("").rfind("req-refresh-", 0), 0u);
  EXPECT_TRUE(f.events.events().empty());
}

TEST(ProductSessionRefresh, ARequestThatNeverLeftReleasesTheQuarantine) {
  RefreshFixture f;
  const std::string closed = "https://127.0.0.1:" + std::to_string(closed_port());
  f.store(closed);
  auto r = f.refresh(closed);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "NETWORK_UNAVAILABLE");
  EXPECT_TRUE(r.error().local_failure);
  // A local failure that is not uncertain tells the caller that the token is unspent and may be
  // sent again.
  EXPECT_FALSE(r.error().refresh_uncertain);
  ASSERT_TRUE(f.stored(closed));
  EXPECT_FALSE(f.stored(closed)->quarantined);

  // An untrusted certificate fails before the request leaves too; the same token then
  // goes to the service once it is trusted.
  f.store(f.address());
  AppConfig untrusting_config = f.app->config();
  untrusting_config.extra_ca_file.clear();
  // Built on the same platform as f.app, so it sees the same stored record; only the extra CA file
  // is gone.
  App untrusting(f.app->platform(), untrusting_config, 1);
  auto refused = refresh_product_session(untrusting, *f.state, 0, f.address(), "sub-1");
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().local_failure);
  EXPECT_EQ(f.refresh_requests(), 0u);
  // This would end in REFRESH_RESULT_UNCERTAIN if the refused attempt had left the record
  // quarantined.
  ASSERT_TRUE(f.refresh(f.address()).ok());
  auto sent = f.service.server().requests_to("POST", "/v1/sessions/refresh");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"refresh_token":"rt-1"})");
}

TEST(ProductSessionRefresh, AnUncertainOutcomeKeepsTheRecordQuarantined) {
  FakeReply reset;
  reset.close_without_reply = true;
  FakeReply stall = FakeProductService::ok(nullptr);
  // The 8 second stall must outlast the 2 second timeout that the fixtures below are given.
  stall.delay_before_head = kStall;
  // Builds a reply that is acceptable when given the stored session id and refresh expiry, so each
  // case built from it is wrong in one respect only.
  auto session = [](std::string id, std::string refresh_expiry) {
    return FakeProductService::ok(Json{{"session",
                                        {{"session_id", id},
                                         {"access_token", "at-x"},
                                         {"access_expires_at", utc_text(kNow + 900)},
                                         {"refresh_token", "rt-x"},
                                         {"refresh_expires_at", refresh_expiry}}}});
  };
  FakeReply no_store = session("sess-1", utc_text(kNow + 86400));
  // Relies on ok() putting the no-store header last; if that order changed, this would remove a
  // different header.
  no_store.headers.pop_back();
  // In each case the request has left, so the service may already have spent "rt-1" whatever the
  // reply looks like. Sending it again could count as reuse, hence even a 503 keeps the
  // quarantine. The later refresh expiry is refused because kNow + 90000 goes beyond the stored
  // kNow + 86400.
  struct Case {
    const char* name;
    FakeReply reply;
    const char* code;
  } cases[] = {
      {"reset after sending", reset, "NETWORK_UNAVAILABLE"},
      {"no reply in time", stall, "NETWORK_UNAVAILABLE"},
      {"service unavailable", FakeProductService::error(503, "SERVICE_UNAVAILABLE"), "SERVICE_UNAVAILABLE"},
      {"no no-store", no_store, "RESPONSE_INVALID"},
      {"no session", FakeProductService::ok(Json::object()), "RESPONSE_INVALID"},
      {"another session id", session("sess-2", utc_text(kNow + 86400)), "RESPONSE_INVALID"},
      {"a later refresh expiry", session("sess-1", utc_text(kNow + 90000)), "RESPONSE_INVALID"},
      {"an expired access token", [&] {
         // session() fixes the access expiry at kNow + 900, so the body is written anew with one
         // that passed a second ago, while the headers stay valid.
         FakeReply r = session("sess-1", utc_text(kNow + 86400));
         r.body = FakeProductService::ok_body(Json{{"session",
                                                    {{"session_id", "sess-1"},
                                                     {"access_token", "at-x"},
                                                     {"access_expires_at", utc_text(kNow - 1)},
                                                     {"refresh_token", "rt-x"},
                                                     {"refresh_expires_at", utc_text(kNow + 86400)}}}},
                                              "req");
         return r;
       }(),
       "RESPONSE_INVALID"},
  };
  for (const auto& c : cases) {
    RefreshFixture f(kShortHttpTimeout);
    f.store(f.address());
    // The scripted reply takes the place of the fake's own handling of this one request.
    f.service.server().script("POST", "/v1/sessions/refresh", c.reply);
    auto r = f.refresh(f.address());
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().code, c.code) << c.name;
    EXPECT_TRUE(r.error().refresh_uncertain) << c.name;
    EXPECT_FALSE(r.error().local_failure) << c.name;
    auto rec = f.stored(f.address());
    ASSERT_TRUE(rec) << c.name;
    EXPECT_TRUE(rec->quarantined) << c.name;
    // The "rt-x" of a refused reply must not reach the store, even when the rest of the reply is
    // well formed.
    EXPECT_EQ(rec->refresh_token, "rt-1") << c.name;
    EXPECT_FALSE(f.state->access_token) << c.name;
    // Nothing is ever sent for that token again.
    auto again = f.refresh(f.address());
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().code, "REFRESH_RESULT_UNCERTAIN") << c.name;
    EXPECT_EQ(f.refresh_requests(), 1u) << c.name;
  }
}

TEST(ProductSessionRefresh, RejectionsAndExpiryDeleteTheEntry) {
  {
    RefreshFixture f;
    f.store(f.address());
    // The fake refuses a refresh token it has seen before.
    ASSERT_TRUE(f.refresh(f.address()).ok());
    // Puts back the token that the first refresh has just spent, so the next request presents a
    // used one.
    StoredRefresh old{kUser, "sess-1", "rt-1", utc_text(kNow + 86400), false};
    ASSERT_TRUE(save_stored_refresh(*f.app, f.address(), "sub-1", old).ok());
    // The first refresh left an access token good for 900 seconds, which would otherwise answer
    // the call without a request.
    f.state->access_token.reset();
    auto r = f.refresh(f.address());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, "SESSION_REFRESH_REUSED");
    EXPECT_TRUE(r.error().requires_reauthentication);
    EXPECT_FALSE(f.stored(f.address()));
  }
  {
    RefreshFixture f;
    // An expiry equal to the current second already counts as expired. The clock alone decides
    // this, so the entry goes without the service being asked.
    f.store(f.address(), false, utc_text(kNow));
    auto r = f.refresh(f.address());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, "SESSION_EXPIRED");
    EXPECT_TRUE(r.error().requires_reauthentication);
    EXPECT_TRUE(r.error().local_failure);
    EXPECT_FALSE(f.stored(f.address()));
    EXPECT_EQ(f.refresh_requests(), 0u);
  }
}

TEST(ProductSessionRefresh, RefusalsBeforeAnyRequest) {
  // Each setup spoils one thing and leaves the rest usable where it can. The signed-out flag wins
  // over both a valid token in memory and a valid record, and an unreadable expiry is an error of
  // its own, not taken as expired.
  struct Case {
    const char* name;
    std::function<void(RefreshFixture&)> setup;
    std::uint64_t generation;
    const char* code;
  } cases[] = {
      {"signed out with a token in memory",
       [](RefreshFixture& f) {
         f.store(f.address());
         f.state->user = kUser;
         f.state->access_token = "at";
         f.state->access_expires_at = utc_text(kNow + 900);
         f.state->signed_out = true;
       },
       0, "PRODUCT_NOT_CONNECTED"},
      {"nothing stored", [](RefreshFixture&) {}, 0, "PRODUCT_NOT_CONNECTED"},
      {"marker present",
       [](RefreshFixture& f) {
         f.store(f.address());
         ASSERT_TRUE(mark_product_signed_out(*f.app, f.address(), "sub-1").ok());
       },
       0, "PRODUCT_NOT_CONNECTED"},
      {"quarantined", [](RefreshFixture& f) { f.store(f.address(), true); }, 0, "REFRESH_RESULT_UNCERTAIN"},
      {"unreadable refresh expiry", [](RefreshFixture& f) { f.store(f.address(), false, "tomorrow"); }, 0,
       "RESPONSE_INVALID"},
      {"another generation", [](RefreshFixture& f) { f.store(f.address()); }, 7, "ACCOUNT_CONTEXT_CHANGED"},
      {"another account's user",
       [](RefreshFixture& f) {
         // Filed under "sub-1" but naming "sub-2" inside: the user in the record is checked as
         // well as the entry it was found under.
         StoredRefresh r{ProductUser{"u-1", "google", "sub-2", std::nullopt, true}, "sess-1", "rt-1",
                         utc_text(kNow + 86400), false};
         ASSERT_TRUE(save_stored_refresh(*f.app, f.address(), "sub-1", r).ok());
       },
       0, "ACCOUNT_CONTEXT_CHANGED"},
  };
  for (const auto& c : cases) {
    // A new fixture for each case keeps markers, flags and records from reaching the next one.
    RefreshFixture f;
    c.setup(f);
    auto r = f.refresh(f.address(), c.generation);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().code, c.code) << c.name;
    EXPECT_TRUE(r.error().local_failure) << c.name;
    EXPECT_EQ(f.service.server().request_count(), 0u) << c.name;
  }
}

TEST(ProductSessionRefresh, ASwitchDuringTheRequestRefusesItsResult) {
  RefreshFixture f;
  f.store(f.address());
  FakeReply slow = FakeProductService::ok(Json{{"session",
                                                {{"session_id", "sess-1"},
                                                 {"access_token", "at-late"},
                                                 {"access_expires_at", utc_text(kNow + 900)},
                                                 {"refresh_token", "rt-late"},
                                                 {"refresh_expires_at", utc_text(kNow + 86400)}}}});
  slow.delay_before_head = milliseconds(300);
  f.service.server().script("POST", "/v1/sessions/refresh", slow);
  // Waiting for the request to arrive puts the reset after sending, and the 300 ms delay holds the
  // reply back meanwhile. A reset before sending would test a plain refusal instead.
  std::thread switcher([&] {
    f.service.server().wait_for_requests(1);
    reset_product_identity(*f.app, *f.state);
  });
  auto r = f.refresh(f.address());
  // Joined before the checks, so the other thread no longer touches the state they read.
  switcher.join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "ACCOUNT_CONTEXT_CHANGED");
  // The service may have rotated the token although its result is refused here, so the record
  // stays quarantined and "rt-late" is dropped.
  EXPECT_TRUE(r.error().refresh_uncertain);
  EXPECT_FALSE(f.state->access_token);
  ASSERT_TRUE(f.stored(f.address()));
  EXPECT_TRUE(f.stored(f.address())->quarantined);
}

TEST(ProductSessionRefresh, SessionChecksBeforeStoring) {
  RefreshFixture f;
  const ProductStoreKey key{*signed_out_marker_path(*f.app, f.address(), "sub-1"), f.address(), "sub-1"};
  // The refresh token may expire together with the access token but not before it: kNow + 60 for
  // both passes, kNow + 59 for the refresh token fails. A token of one space counts as empty.
  struct Case {
    ProductSession session;
    bool ok;
  } cases[] = {
      {{"s", "a", utc_text(kNow + 60), "r", utc_text(kNow + 60)}, true},
      {{"s", "a", utc_text(kNow - 1), "r", utc_text(kNow + 60)}, false},
      {{"s", "a", utc_text(kNow + 60), "r", utc_text(kNow + 59)}, false},
      {{"s", "a", utc_text(kNow + 60), " ", utc_text(kNow + 60)}, false},
      {{"", "a", utc_text(kNow + 60), "r", utc_text(kNow + 60)}, false},
      {{"s", "a", "2030-01-01T00:00:00+01:00", "r", utc_text(kNow + 60)}, false},
  };
  for (const auto& c : cases) {
    auto r = validate_and_store_session(*f.app, *f.state, 0, key, kUser, c.session, "req-1");
    EXPECT_EQ(r.ok(), c.ok) << c.session.access_expires_at << " " << c.session.refresh_expires_at;
    if (!r.ok()) {
      EXPECT_EQ(r.error().code, "RESPONSE_INVALID");
    }
  }
  // Only the first case was stored, and the refusals after it did not remove its record.
  ASSERT_TRUE(f.stored(f.address()));
  EXPECT_EQ(f.state->request_id, "req-1");
  // A store that cannot keep it leaves memory as it was.
  f.state->access_token.reset();
  f.credentials.fail_next(platform::headless::MemoryCredentials::Call::write, "locked");
  // The session of the first case is known to be valid, so the failing write is the only reason
  // left for a refusal.
  auto refused = validate_and_store_session(*f.app, *f.state, 0, key, kUser, cases[0].session, "req-2");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, "SECURE_STORAGE_UNAVAILABLE");
  EXPECT_FALSE(f.state->access_token);
  // Still the earlier id: a session that could not be stored leaves neither its token nor its
  // request id in memory.
  EXPECT_EQ(f.state->request_id, "req-1");
}
