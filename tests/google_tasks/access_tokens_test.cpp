/*
 * Drives the token refresh, account check and proxy save code against a scripted fake Google
 * server and an in-memory credential store. A test first prepares stored credentials, the token
 * cache and the server's replies, then makes the call. It judges the outcome by the returned token
 * or error text, the requests that reached the fake, the stored entries and the cached token.
 * Preparation leaves its own traces in the store and event logs, so tests that count writes or
 * compare events take a baseline or clear the log after signing in.
 */
#include "google_tasks/access_tokens.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>

#include "account_fixture.hpp"
#include "fakes/fake_google.hpp"
#include "fakes/forward_proxy.hpp"
#include "google_tasks/google_api.hpp"
#include "google_tasks/proxy_setting.hpp"
#include "shell/command_records.hpp"

using namespace ardun;
using ardun::testing::AccountFixture;
using ardun::testing::ada_profile;
using ardun::testing::config_with_client;
using ardun::testing::FakeGoogle;
using ardun::testing::FakeReply;
using ardun::testing::ForwardProxy;
using Call = ardun::platform::headless::MemoryCredentials::Call;
using namespace std::chrono_literals;

namespace {

// Leading part of the error text for a failed token request. Tests append the colon and the detail
// themselves, so the whole message is compared.
const std::string kRefreshOp = "刷新 Google token 失败";
// Expected from calls that need a lock whose earlier holder left by an exception.
const std::string kPoisoned = "poisoned lock: another task failed inside";
// Expected when a credential write fails during a refresh. The tests inject the text "x", which
// must not show up in the answer.
const std::string kUnavailable = "无法访问系统安全凭据存储；未使用明文文件保存凭据，请稍后重试。";
// The stored form of ada_profile(). Comparisons are on text, so key order and spacing count, and
// the same string also serves as a user information reply.
const std::string kProfile1 = R"({"sub":"sub-1","name":"Ada","email":"ada@example.com","picture":"https://pictures.example/ada"})";
// The line breaks and indentation matter, because the error text is expected to carry the server's
// body unchanged.
const std::string kInvalidGrantBody = "{\n  \"error\": \"invalid_grant\",\n  \"error_description\": \"Bad Request\"\n}";

AppConfig fake_config(const FakeGoogle& fake) {
  AppConfig config = config_with_client("builtin-id", "builtin-secret");
  config.google = fake.endpoints();
  return config;
}

// An account test against the fake: the app's endpoints point at it.
struct TokenFixture {
  // Declared before f because f's initialiser reads the fake's endpoints. Destruction runs in
  // reverse, so the app is gone before the server it talks to.
  FakeGoogle fake;
  AccountFixture f{fake_config(fake)};

  // One scripted reply can answer several requests: some tests script once and then expect two
  // successful refreshes.
  void token_reply(FakeReply reply) { fake.script("POST", "/token", std::move(reply)); }
  void token_reply(const std::string& json) { token_reply(FakeReply::json(200, json)); }
  void userinfo_reply(const std::string& json) { fake.script("GET", "/v1/userinfo", FakeReply::json(200, json)); }
  // Counts requests, not successes, so a refused refresh is included.
  std::size_t refreshes() { return fake.requests_to("POST", "/token").size(); }
  // Hands back a copy made under the lock, so assertions can inspect it after the lock is
  // released.
  CachedAccessToken cache() {
    auto g = f.google->token_cache_lock.lock();
    return f.google->token_cache;
  }
  // Writes the cache directly, without a refresh. The expiry is counted from the fixture's clock,
  // and a negative duration gives a token that has already expired: -5s ends five seconds before
  // now.
  void set_cache(std::string token, std::string sub, std::chrono::steady_clock::duration left) {
    auto g = f.google->token_cache_lock.lock();
    f.google->token_cache = CachedAccessToken{std::move(token), std::move(sub), f.clock.monotonic_now() + left};
  }
  // A refresh that Google answers with `at-new` for the account `sub`.
  void google_answers(const std::string& sub = "sub-1") {
    // An hour is well above the one-minute margin, so a following call is served from the cache.
    token_reply(R"({"access_token":"at-new","expires_in":3600})");
    // The raw string is cut in two to insert the account. With the default argument the result
    // equals kProfile1, which lets tests compare the stored profile with that constant.
    userinfo_reply(R"({"sub":")" + sub + R"(","name":"Ada","email":"ada@example.com","picture":"https://pictures.example/ada"})");
  }
};

// Leaves the mutex poisoned by throwing while the guard is alive, so that the guard is destroyed
// during unwinding. The exception is swallowed here and the test goes on.
void poison(PoisonMutex& m) {
  try {
    auto g = m.lock();
    throw std::runtime_error("failed inside");
  } catch (...) {
  }
}

// Adds the payload only to Google account events. Other events are compared by name alone, so a
// change in their payload goes unnoticed here.
std::vector<std::string> event_names(AccountFixture& f) {
  std::vector<std::string> out;
  for (const auto& e : f.events.events()) {
    std::string line = e.name;
    if (e.name == kGoogleAccountChangedEvent) line += " " + to_json_text(e.payload);
    out.push_back(line);
  }
  return out;
}

}  // namespace

TEST(AccessToken, RefreshesCachesAndServesFromTheCache) {
  TokenFixture t;
  t.f.sign_in("sub-1", "rt-1", ada_profile());
  t.token_reply(R"({"access_token":"at-1","expires_in":3599,"token_type":"Bearer"})");
  // The name differs from the stored profile and the picture is missing, which tells a full
  // replacement apart from a merge that would keep the old picture.
  t.userinfo_reply(R"({"sub":"sub-1","name":"Ada L","email":"ada@example.com"})");

  auto first = get_valid_access_token(t.f.app, *t.f.google);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(*first, "at-1");

  auto refresh = t.fake.requests_to("POST", "/token");
  // Must stop the test on failure, since the next lines index the first element.
  ASSERT_EQ(refresh.size(), 1u);
  EXPECT_EQ(refresh[0].header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(refresh[0].form(), (ardun::testing::HeaderList{{"client_id", "builtin-id"},
                                                           {"client_secret", "builtin-secret"},
                                                           {"refresh_token", "rt-1"},
                                                           {"grant_type", "refresh_token"}}));
  auto info = t.fake.requests_to("GET", "/v1/userinfo");
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0].header("authorization"), "Bearer at-1");
  // The token travels in the authorization header; the empty query shows it is not repeated in the
  // URL.
  EXPECT_EQ(info[0].query, "");

  // The profile is replaced by the reply as sent (absent picture stays absent).
  EXPECT_EQ(t.f.stored("google_tasks_user_profile"),
            R"({"sub":"sub-1","name":"Ada L","email":"ada@example.com","picture":null})");
  // The reply carried no refresh token, and the stored one stays as it was.
  EXPECT_EQ(t.f.stored(AccountFixture::account_entry("sub-1")), "rt-1");
  auto cache = t.cache();
  EXPECT_EQ(cache.access_token, "at-1");
  EXPECT_EQ(cache.sub, "sub-1");

  auto second = get_valid_access_token(t.f.app, *t.f.google);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(*second, "at-1");
  // One token request and one user information request, both from the first call. The second call
  // added none.
  EXPECT_EQ(t.fake.request_count(), 2u);
}

TEST(AccessToken, RefusedRefreshTokenSignsOut) {
  TokenFixture t;
  t.f.sign_in("sub-1", "rt-1", ada_profile());
  t.token_reply(FakeReply::json(400, kInvalidGrantBody));
  // Drops whatever signing in announced, so the check below sees only events caused by the
  // refusal.
  t.f.events.clear();

  auto r = get_valid_access_token(t.f.app, *t.f.google);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), std::string(kAuthorizationExpiredPrefix) + kRefreshOp + "：HTTP 400 Bad Request，" +
                           kInvalidGrantBody);
  EXPECT_FALSE(t.f.has(AccountFixture::account_entry("sub-1")));
  EXPECT_FALSE(t.f.has("google_tasks_active_verified_sub"));
  EXPECT_FALSE(t.f.has("google_tasks_user_profile"));
  // Signing in leaves the generation at 0, so the 1 comes from the sign-out.
  EXPECT_EQ(t.f.google->account_generation.load(), 1u);
  EXPECT_FALSE(t.f.events.events().empty());

  // With the stored refresh token gone, this call fails before reaching the network, and the
  // refresh count stays at one.
  auto later = get_valid_access_token(t.f.app, *t.f.google);
  ASSERT_FALSE(later.ok());
  EXPECT_EQ(later.error(), std::string(kNoRefreshTokenText));
  EXPECT_EQ(t.refreshes(), 1u);
}

TEST(AccessToken, CacheIsServedOnlyWhenFreshAndForTheVerifiedAccount) {
  // A cached token is served only with more than 60 seconds left, so 61 passes and exactly 60 does
  // not. It must also belong to the account that the stored credentials and profile confirm. If
  // either condition fails, the call refreshes instead of returning an error.
  struct Case {
    const char* name;
    std::chrono::seconds left;
    const char* cached_sub;
    bool profile;  // a verified account is stored
    bool served;
  } cases[] = {
      {"61 seconds left", 61s, "sub-1", true, true},
      {"exactly 60 seconds left", 60s, "sub-1", true, false},
      {"expired", -5s, "sub-1", true, false},
      {"another account's token", 3000s, "sub-0", true, false},
      {"no verified account", 3000s, "sub-1", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TokenFixture t;
    // Storing the credentials without a profile is not enough to vouch for the cached token, even
    // though its account is the one just stored.
    if (c.profile)
      t.f.sign_in("sub-1", "rt-1", ada_profile());
    else
      ASSERT_TRUE(store_account_credentials(&t.f.store, t.f.legacy(), "sub-1", "rt-1").ok());
    t.set_cache("at-cached", c.cached_sub, c.left);
    t.google_answers();
    auto r = get_valid_access_token(t.f.app, *t.f.google);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, c.served ? "at-cached" : "at-new");
    // A refresh costs two requests, one for the token and one for the user information that
    // identifies its owner.
    EXPECT_EQ(t.fake.request_count(), c.served ? 0u : 2u);
  }
}

TEST(AccessToken, LifetimeOfTheReplyDecidesWhenTheNextRefreshComes) {
  {
    SCOPED_TRACE("no expires_in: an hour");
    TokenFixture t;
    t.f.sign_in("sub-1", "rt-1", ada_profile());
    t.token_reply(R"({"access_token":"at-1"})");
    t.userinfo_reply(kProfile1);
    // The clock is read on both sides of the call, and the expiry only has to fall in the range
    // between them. The test then does not depend on the exact moment at which the lifetime was
    // added.
    auto before = t.f.clock.monotonic_now();
    ASSERT_TRUE(get_valid_access_token(t.f.app, *t.f.google).ok());
    auto after = t.f.clock.monotonic_now();
    auto expires = *t.cache().expires_at;
    EXPECT_GE(expires, before + 3600s);
    EXPECT_LE(expires, after + 3600s);
    // About 70 of the 3600 seconds are left, still above the 60 second margin, so the cache
    // answers.
    t.f.clock.sleep_for(3530s);
    ASSERT_TRUE(get_valid_access_token(t.f.app, *t.f.google).ok());
    EXPECT_EQ(t.refreshes(), 1u);
    // Brings the total to 3550 seconds and leaves about 50, which is under the margin and forces
    // the second refresh.
    t.f.clock.sleep_for(20s);  // now within the last minute
    ASSERT_TRUE(get_valid_access_token(t.f.app, *t.f.google).ok());
    EXPECT_EQ(t.refreshes(), 2u);
  }
  {
    SCOPED_TRACE("30 seconds: cached but never served");
    TokenFixture t;
    t.f.sign_in("sub-1", "rt-1", ada_profile());
    // The first caller still gets this token and it is cached, but 30 seconds is below the margin
    // from the start, so the next call refreshes again.
    t.token_reply(R"({"access_token":"at-1","expires_in":30})");
    t.userinfo_reply(kProfile1);
    ASSERT_TRUE(get_valid_access_token(t.f.app, *t.f.google).ok());
    EXPECT_EQ(t.cache().access_token, "at-1");
    ASSERT_TRUE(get_valid_access_token(t.f.app, *t.f.google).ok());
    EXPECT_EQ(t.refreshes(), 2u);
  }
  {
    SCOPED_TRACE("a lifetime past the clock's range");
    TokenFixture t;
    t.f.sign_in("sub-1", "rt-1", ada_profile());
    // The largest unsigned 64-bit number. Adding that many seconds to the clock would overflow, so
    // the expiry is expected to stop at the latest time point. A wrapped value could land in the
    // past and cause a refresh on every call.
    t.token_reply(R"({"access_token":"at-1","expires_in":18446744073709551615})");
    t.userinfo_reply(kProfile1);
    ASSERT_TRUE(get_valid_access_token(t.f.app, *t.f.google).ok());
    EXPECT_EQ(t.cache().expires_at, std::chrono::steady_clock::time_point::max());
    ASSERT_TRUE(get_valid_access_token(t.f.app, *t.f.google).ok());
    EXPECT_EQ(t.refreshes(), 1u);
  }
}

TEST(AccessToken, RefreshKeepsTheStoredRefreshTokenAndAcceptsAnyAccountWithoutProfile) {
  TokenFixture t;
  // Credentials without a profile leave no confirmed account to compare the new token with, so an
  // owner other than sub-old is accepted.
  ASSERT_TRUE(store_account_credentials(&t.f.store, t.f.legacy(), "sub-old", "rt-1").ok());
  // The refresh token and identity token in this reply are ignored: rt-1 stays stored, and the
  // owner is taken from the user information.
  t.token_reply(R"({"access_token":"at-1","refresh_token":"rt-rotated","id_token":"x.y.z"})");
  // The missing name and picture are stored as null, and the extra locale field is dropped.
  t.userinfo_reply(R"({"sub":"sub-9","email":"nine@example.com","locale":"en"})");

  auto r = get_valid_access_token(t.f.app, *t.f.google);
  ASSERT_TRUE(r.ok()) << r.error();
  // The token's owner becomes the active account, with the refresh token that was stored.
  EXPECT_EQ(t.f.stored(AccountFixture::account_entry("sub-9")), "rt-1");
  EXPECT_EQ(t.f.stored("google_tasks_active_verified_sub"), "sub-9");
  EXPECT_EQ(t.f.stored("google_tasks_user_profile"),
            R"({"sub":"sub-9","name":null,"email":"nine@example.com","picture":null})");
  EXPECT_EQ(t.cache().sub, "sub-9");

  auto again = get_valid_access_token(t.f.app, *t.f.google);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, "at-1");
  EXPECT_EQ(t.refreshes(), 1u);
}

TEST(AccessToken, TokenOfAnotherAccountOrWithoutIdentityChangesNothing) {
  struct Case {
    // The first reply names an account other than the signed-in one. The second has only a space
    // and an ideographic space as its account, which counts as no identity at all.
    const char* userinfo;
    std::string error;
  } cases[] = {
      {R"({"sub":"sub-2","name":"Eve"})", "ACCOUNT_CONTEXT_CHANGED"},
      {R"({"sub":" \u3000"})", "GOOGLE_IDENTITY_INVALID"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.userinfo);
    TokenFixture t;
    t.f.sign_in("sub-1", "rt-1", ada_profile());
    // Already expired, so a refresh must happen, yet the old token stays recognisable if the cache
    // is left alone.
    t.set_cache("at-old", "sub-1", -1s);
    t.token_reply(R"({"access_token":"at-2"})");
    t.userinfo_reply(c.userinfo);
    // Taken after signing in, whose writes are counted as well.
    auto writes = t.f.writes();
    auto r = get_valid_access_token(t.f.app, *t.f.google);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(t.f.writes(), writes);
    EXPECT_EQ(t.f.stored("google_tasks_user_profile"), kProfile1);
    EXPECT_EQ(t.f.stored("google_tasks_active_verified_sub"), "sub-1");
    // The rejected token must not replace the cached one, even though that one is no longer
    // usable.
    EXPECT_EQ(t.cache().access_token, "at-old");
  }
}

TEST(AccessToken, FailedRefreshAnswersItsTextAndKeepsTheAccount) {
  struct Case {
    const char* name;
    std::function<void(TokenFixture&)> setup;
    // Built from the fixture because the text for an unreachable server contains the fake's own
    // URL, which the table cannot hold as a constant.
    std::function<std::string(TokenFixture&)> error;
    // One when the token request itself fails, two when the token arrives and the user information
    // request fails.
    std::size_t requests;
  } cases[] = {
      {"token endpoint unreachable",
       [](TokenFixture& t) {
         // The connection closes without an HTTP answer, so the error has to describe the failed
         // connection and cannot quote a status.
         FakeReply hang_up;
         hang_up.close_without_reply = true;
         t.token_reply(hang_up);
       },
       [](TokenFixture& t) {
         return kRefreshOp + "：无法连接 Google 服务：error sending request for url (" + t.fake.base_url() + "/token)";
       },
       1},
      {"other refusal", [](TokenFixture& t) { t.token_reply(FakeReply::json(401, R"({"error":"invalid_client"})")); },
       [](TokenFixture&) { return kRefreshOp + "：HTTP 401 Unauthorized，{\"error\":\"invalid_client\"}"; }, 1},
      {"token reply without a token", [](TokenFixture& t) { t.token_reply(R"({"expires_in":5})"); },
       [](TokenFixture&) { return kRefreshOp + "：响应解析失败：missing field `access_token` at line 1 column 16"; }, 1},
      {"user information refused",
       [](TokenFixture& t) {
         // The token is valid here, but its owner cannot be established. The checks below expect
         // it not to be cached, because a cached token must be tied to an account.
         t.token_reply(R"({"access_token":"at-1"})");
         t.fake.script("GET", "/v1/userinfo", FakeReply::json(503, ""));
       },
       [](TokenFixture&) { return std::string("读取 Google 账户信息失败：HTTP 503 Service Unavailable，"); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TokenFixture t;
    t.f.sign_in("sub-1", "rt-1", ada_profile());
    c.setup(t);
    t.f.events.clear();
    auto r = get_valid_access_token(t.f.app, *t.f.google);
    ASSERT_FALSE(r.ok());
    // In the case without a token, column 16 is the closing brace of the 16-character body, where
    // the parser finds out that the field is missing.
    EXPECT_EQ(r.error(), c.error(t));
    EXPECT_EQ(t.fake.request_count(), c.requests);
    EXPECT_EQ(t.f.stored(AccountFixture::account_entry("sub-1")), "rt-1");
    EXPECT_EQ(t.f.stored("google_tasks_user_profile"), kProfile1);
    // None of these failures means that the authorization was withdrawn, so the account stays
    // signed in: no new generation, no event, no entry removed.
    EXPECT_EQ(t.f.google->account_generation.load(), 0u);
    EXPECT_TRUE(t.f.events.events().empty());
    EXPECT_FALSE(t.cache().access_token);
  }
}

TEST(AccessToken, NothingIsSentWithoutRefreshTokenClientOrUsableCache) {
  {
    TokenFixture t;
    auto r = get_valid_access_token(t.f.app, *t.f.google);
    EXPECT_EQ(r.error(), std::string(kNoRefreshTokenText));
  }
  {
    // Assembled by hand because TokenFixture takes its client settings from fake_config, and this
    // case needs others. The fake still has to come first, since the configuration copies its
    // endpoints.
    FakeGoogle fake;
    AppConfig config = config_with_client("builtin-id", "");
    config.google = fake.endpoints();
    AccountFixture f(config);
    f.sign_in("sub-1", "rt-1", ada_profile());
    auto r = get_valid_access_token(f.app, *f.google);
    EXPECT_EQ(r.error(), std::string(kClientSecretMissingText));
    EXPECT_EQ(fake.request_count(), 0u);
  }
  {
    TokenFixture t;
    t.f.sign_in("sub-1", "rt-1", ada_profile());
    // Fresh and for the right account, so it would be served if the cache could be read. The
    // poisoned lock must end the call with an error, not send it on to a refresh.
    t.set_cache("at-cached", "sub-1", 3000s);
    poison(t.f.google->token_cache_lock);
    auto r = get_valid_access_token(t.f.app, *t.f.google);
    EXPECT_EQ(r.error(), kPoisoned);
    EXPECT_EQ(t.fake.request_count(), 0u);
  }
}

TEST(AccessToken, FailedCredentialWritesKeepWhatWasWrittenAndCacheNothing) {
  {
    SCOPED_TRACE("account entries");
    TokenFixture t;
    t.f.sign_in("sub-1", "rt-1", ada_profile());
    t.google_answers();
    // Armed after signing in, so the failure hits the first write made by the refresh and not the
    // preparation.
    t.f.store.fail_next(Call::write, "x");
    auto r = get_valid_access_token(t.f.app, *t.f.google);
    EXPECT_EQ(r.error(), kUnavailable);
    EXPECT_FALSE(t.cache().access_token);
  }
  {
    SCOPED_TRACE("profile after the account entries");
    TokenFixture t;
    ASSERT_TRUE(store_account_credentials(&t.f.store, t.f.legacy(), "sub-old", "rt-1").ok());
    t.google_answers("sub-2");
    // The extra arguments let the account entries through and make the later profile write fail,
    // as the assertions below show.
    t.f.store.fail_next(Call::write, "x", 1, 2);
    auto r = get_valid_access_token(t.f.app, *t.f.google);
    EXPECT_EQ(r.error(), kUnavailable);
    // Nothing is rolled back: the new account stays active without a profile. The token is not
    // cached, so the next call has to refresh again and can then write the profile.
    EXPECT_EQ(t.f.stored("google_tasks_active_verified_sub"), "sub-2");
    EXPECT_FALSE(t.f.has("google_tasks_user_profile"));
    EXPECT_FALSE(t.cache().access_token);
  }
  {
    SCOPED_TRACE("poisoned cache after the writes");
    TokenFixture t;
    ASSERT_TRUE(store_account_credentials(&t.f.store, t.f.legacy(), "sub-old", "rt-1").ok());
    t.token_reply(R"({"access_token":"at-1"})");
    // Another task fails inside the cache while the refresh is under way.
    t.fake.route("GET", "/v1/userinfo", [&](const auto&, const auto&) {
      poison(t.f.google->token_cache_lock);
      return FakeReply::json(200, kProfile1);
    });
    auto r = get_valid_access_token(t.f.app, *t.f.google);
    EXPECT_EQ(r.error(), kPoisoned);
    // The profile is written before the cache is touched, so it is in the store although the call
    // answers an error.
    EXPECT_EQ(t.f.stored("google_tasks_user_profile"), kProfile1);
  }
}

TEST(AccessToken, RefusalInTheDescriptionAlsoSignsOutAndAnnouncesIt) {
  TokenFixture t;
  t.f.sign_in("sub-1", "rt-1", ada_profile());
  // Neither the error code nor the 401 status matches the usual refusal. Only the wording of the
  // description identifies it, and that alone must trigger the sign-out.
  const std::string body = R"({"error":"unauthorized_client","error_description":"Token has been expired or revoked."})";
  t.token_reply(FakeReply::json(401, body));
  t.f.events.clear();
  auto r = get_valid_access_token(t.f.app, *t.f.google);
  EXPECT_EQ(r.error(), std::string(kAuthorizationExpiredPrefix) + kRefreshOp + "：HTTP 401 Unauthorized，" + body);
  // The order matters. The product account is announced first, then a Google event marks the
  // switch in progress, and last comes the settled signed-out status. Both Google payloads carry
  // generation 1, so a receiver can tell that they belong to the same switch.
  std::vector<std::string> expected = {
      kProductAccountChangedEvent,
      std::string(kGoogleAccountChangedEvent) + R"( {"account_generation":1,"google_data_sub":null,"switching":true})",
      std::string(kGoogleAccountChangedEvent) +
          R"( {"configured":true,"signed_in":false,"user_hint":null,"user_name":null,"user_email":null,)"
          R"("user_picture":null,"google_data_sub":null,"account_generation":1})"};
  EXPECT_EQ(event_names(t.f), expected);
}

TEST(InvalidGrant, RecognisesGooglesRefusalWhateverTheCase) {
  struct Case {
    // Matches ignore case and may lie inside a longer message, but the wording has to be exact: a
    // space in place of the underscore is not a match. The Kelvin sign literal is split in two
    // because a hex escape would otherwise swallow the following "e" and "d" as further digits.
    const char* text;
    bool refused;
  } cases[] = {
      {"刷新 Google token 失败：HTTP 400 Bad Request，{\"error\": \"invalid_grant\"}", true},
      {"INVALID_GRANT", true},
      {"Token Has Been Expired Or Revoked.", true},
      {"token has been expired or revo\xE2\x84\xAA" "ed", true},  // Kelvin sign lower-cases to k
      {"invalid grant", false},
      {"token has expired", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_invalid_grant_error(c.text), c.refused) << c.text;
}

TEST(AccessToken, ConcurrentCallersShareOneRefresh) {
  TokenFixture t;
  t.f.sign_in("sub-1", "rt-1", ada_profile());
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  t.fake.route("POST", "/token", [&](const auto&, const auto&) {
    std::unique_lock l(m);
    // Holds the first refresh open until the test releases it. The ten second limit keeps a failed
    // test from hanging.
    cv.wait_for(l, 10s, [&] { return release; });
    return FakeReply::json(200, R"({"access_token":"at-1","expires_in":3600})");
  });
  t.userinfo_reply(kProfile1);

  auto first = std::async(std::launch::async, [&] { return get_valid_access_token(t.f.app, *t.f.google); });
  // The second caller may start only once the first is known to be inside its token request.
  // Started earlier, it could become the refreshing one.
  ASSERT_TRUE(t.fake.wait_for_requests(1));
  auto second = std::async(std::launch::async, [&] { return get_valid_access_token(t.f.app, *t.f.google); });
  // The second caller waits for the Google access lock instead of refreshing alongside
  // (a bounded look for a request that must not come).
  EXPECT_FALSE(t.fake.wait_for_requests(2, 300ms));
  {
    // The flag changes under the mutex, so the handler cannot check it, miss the change and then
    // sleep through the notification.
    std::lock_guard l(m);
    release = true;
  }
  cv.notify_all();
  auto a = first.get();
  auto b = second.get();
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_EQ(*a, "at-1");
  EXPECT_EQ(*b, "at-1");
  // The second caller gets the lock after the first has filled the cache, and finds at-1 there.
  EXPECT_EQ(t.refreshes(), 1u);
}

TEST(ConnectedAccount, AnswersTheStoredAccountOrRepairsItsProfile) {
  {
    SCOPED_TRACE("profile but no refresh token");
    TokenFixture t;
    // A profile alone does not make an account connected; the refresh token has to be stored as
    // well.
    ASSERT_TRUE(save_stored_profile(t.f.app, ada_profile()).ok());
    EXPECT_EQ(require_connected_account(t.f.app, *t.f.google).error(), std::string(kAccountNotConnectedText));
  }
  {
    SCOPED_TRACE("signed in");
    TokenFixture t;
    t.f.sign_in("sub-1", "rt-1", ada_profile());
    auto r = require_connected_account(t.f.app, *t.f.google);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, "sub-1");
    // With credentials and profile both present, the answer comes from the store without any
    // request.
    EXPECT_EQ(t.fake.request_count(), 0u);
  }
  {
    SCOPED_TRACE("refresh token without a profile");
    TokenFixture t;
    // The account cannot be confirmed without a profile, so the call runs a refresh, which fetches
    // and stores one.
    ASSERT_TRUE(store_account_credentials(&t.f.store, t.f.legacy(), "sub-1", "rt-1").ok());
    t.google_answers();
    auto r = require_connected_account(t.f.app, *t.f.google);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, "sub-1");
    EXPECT_EQ(t.f.stored("google_tasks_user_profile"), kProfile1);
  }
  {
    SCOPED_TRACE("repair fails");
    TokenFixture t;
    ASSERT_TRUE(store_account_credentials(&t.f.store, t.f.legacy(), "sub-1", "rt-1").ok());
    t.token_reply(R"({"access_token":"at-1"})");
    t.userinfo_reply(R"({"sub":""})");
    // The error of the failed repair reaches the caller as it is and is not turned into the text
    // for a missing connection.
    EXPECT_EQ(require_connected_account(t.f.app, *t.f.google).error(), "GOOGLE_IDENTITY_INVALID");
  }
  {
    SCOPED_TRACE("poisoned Google access lock");
    TokenFixture t;
    t.f.sign_in("sub-1", "rt-1", ada_profile());
    // The thread is joined before the calls below, so the lock is already poisoned when they try
    // to take it.
    std::thread([&] {
      try {
        auto g = t.f.google->google_access_lock.lock();
        throw std::runtime_error("failed inside");
      } catch (...) {
      }
    }).join();
    EXPECT_EQ(require_connected_account(t.f.app, *t.f.google).error(), kPoisoned);
    // Both entry points take the same lock, so one failed holder blocks both of them.
    EXPECT_EQ(get_valid_access_token(t.f.app, *t.f.google).error(), kPoisoned);
  }
}

TEST(AccountExpectation, RefusesAStaleGenerationOrAnotherAccount) {
  struct Case {
    const char* name;
    bool signed_in;
    // Compared for equality with the current value 3, so 2 and 4 are both refused. It is checked
    // first: a signed-out account with a stale generation gets the context error, not the one for
    // a missing connection.
    std::uint64_t generation;
    std::string sub;
    std::string error;  // empty: accepted
  } cases[] = {
      {"current", true, 3, "sub-1", ""},
      {"stale generation", true, 2, "sub-1", "ACCOUNT_CONTEXT_CHANGED"},
      {"other account", true, 3, "sub-2", "ACCOUNT_CONTEXT_CHANGED"},
      {"empty account", true, 3, "", "ACCOUNT_CONTEXT_CHANGED"},
      {"signed out", false, 3, "sub-1", "GOOGLE_ACCOUNT_NOT_CONNECTED"},
      {"signed out, stale generation", false, 4, "sub-1", "ACCOUNT_CONTEXT_CHANGED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TokenFixture t;
    if (c.signed_in) t.f.sign_in("sub-1", "rt-1", ada_profile());
    // Set directly, after signing in, to have a value other than the initial 0.
    t.f.google->account_generation = 3;
    // Baseline after the preparation, since signing in makes store calls of its own.
    auto calls = t.f.store.calls().size();
    Status s = check_google_account_expectation(t.f.app, *t.f.google, GoogleAccountExpectation{c.sub, c.generation});
    EXPECT_EQ(s.ok() ? std::string() : s.error(), c.error);
    // A stale generation is refused before the store is read.
    if (c.generation != 3) {
      EXPECT_EQ(t.f.store.calls().size(), calls);
    }
    EXPECT_EQ(t.fake.request_count(), 0u);
  }
}

TEST(ProxySave, StoresWithoutReadBackAndDropsTheCachedToken) {
  TokenFixture t;
  t.set_cache("at-cached", "sub-1", 3000s);
  auto r = save_proxy_config(t.f.app, *t.f.google, GoogleProxyConfig{" custom ", " 127.0.0.1:7890 "});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, (GoogleProxyConfig{"custom", "http://127.0.0.1:7890"}));
  EXPECT_EQ(t.f.stored("google_tasks_proxy_config"), R"({"mode":"custom","url":"http://127.0.0.1:7890"})");
  // Dropping the token makes the next call refresh through the new proxy, so a wrong setting shows
  // up at once and not when the old token expires.
  EXPECT_FALSE(t.cache().access_token);
  EXPECT_EQ(to_json_text(proxy_config_json(*r)), R"({"mode":"custom","url":"http://127.0.0.1:7890"})");
  std::size_t reads = 0;
  for (const auto& [call, target] : t.f.store.calls()) reads += call == Call::read;
  EXPECT_EQ(reads, 1u);  // only the test's own read above
}

TEST(ProxySave, RefusedOrFailedSaveKeepsTheSettingAndTheToken) {
  struct Case {
    const char* name;
    GoogleProxyConfig entered;
    // Makes the store refuse the write. The other cases fail validation before anything is
    // written. Spaces around the mode are trimmed, as the test above shows, but its case must
    // match exactly.
    bool fail_write;
    std::string error;
  } cases[] = {
      {"blank url", {"custom", " \t"}, false, "请填写 HTTP 代理地址，例如 http://127.0.0.1:7890"},
      {"not a url", {"custom", "http://[::1"}, false, "代理地址格式不正确，例如 http://127.0.0.1:7890"},
      {"mode in another case", {"Custom", "127.0.0.1:1"}, false, "代理模式不正确"},
      {"store refuses", {"none", ""}, true, "Platform secure storage failure: disk full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TokenFixture t;
    t.f.put("google_tasks_proxy_config", R"({"mode":"none","url":""})");
    t.set_cache("at-cached", "sub-1", 3000s);
    // Armed only after the earlier setting has been put in place, or that write would use up the
    // failure.
    if (c.fail_write) t.f.store.fail_next(Call::write, "Platform secure storage failure: disk full");
    auto r = save_proxy_config(t.f.app, *t.f.google, c.entered);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(t.f.stored("google_tasks_proxy_config"), R"({"mode":"none","url":""})");
    // The token is dropped only after the setting has been stored, so a refused save leaves both
    // as they were.
    EXPECT_EQ(t.cache().access_token, "at-cached");
  }
  TokenFixture t;
  poison(t.f.google->token_cache_lock);
  auto r = save_proxy_config(t.f.app, *t.f.google, GoogleProxyConfig{"system", "x"});
  EXPECT_EQ(r.error(), kPoisoned);
  // The setting is written before the poisoned cache is reached, so it stays stored although the
  // call reports an error. In system mode the entered address is discarded.
  EXPECT_EQ(t.f.stored("google_tasks_proxy_config"), R"({"mode":"system","url":""})");
}

TEST(ProxySave, NextRefreshGoesThroughTheSavedProxy) {
  TokenFixture t;
  ForwardProxy proxy;
  t.f.sign_in("sub-1", "rt-1", ada_profile());
  // Would be served without any request if saving the proxy did not clear it.
  t.set_cache("at-cached", "sub-1", 3000s);
  ASSERT_TRUE(save_proxy_config(t.f.app, *t.f.google, {"custom", "127.0.0.1:" + std::to_string(proxy.port())}).ok());
  t.google_answers();
  auto r = get_valid_access_token(t.f.app, *t.f.google);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "at-new");
  auto through = proxy.requests();
  ASSERT_EQ(through.size(), 2u);
  // A client sends a plain HTTP proxy the full URL as request target, so the fake's base URL is
  // part of it.
  EXPECT_EQ(through[0].target, t.fake.base_url() + "/token");
  EXPECT_EQ(through[1].target, t.fake.base_url() + "/v1/userinfo");

  // Saving again also drops at-new, which forces a second refresh. That one goes straight to the
  // fake, so the proxy's count stays at two.
  ASSERT_TRUE(save_proxy_config(t.f.app, *t.f.google, {"none", ""}).ok());
  ASSERT_TRUE(get_valid_access_token(t.f.app, *t.f.google).ok());
  EXPECT_EQ(proxy.requests().size(), 2u);
  EXPECT_EQ(t.refreshes(), 2u);
}

TEST(AccessToken, GoogleOperationsRefreshAStaleToken) {
  TokenFixture t;
  t.f.sign_in("sub-1", "rt-1", ada_profile());
  // Not expired yet, but within the last minute, which already counts as stale.
  t.set_cache("at-stale", "sub-1", 30s);
  t.google_answers();
  auto session = open_google_session(t.f.app, *t.f.google);
  ASSERT_TRUE(session.ok()) << session.error();
  EXPECT_EQ(session->access_token, "at-new");
  EXPECT_EQ(t.refreshes(), 1u);
}
