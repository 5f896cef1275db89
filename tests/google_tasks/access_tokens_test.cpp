#include "google_tasks/access_tokens.hpp"

#include <gtest/gtest.h>

#include "account_fixture.hpp"
#include "fakes/fake_google.hpp"
#include "shell/command_records.hpp"

using namespace ardun;
using ardun::testing::AccountFixture;
using ardun::testing::ada_profile;
using ardun::testing::config_with_client;
using ardun::testing::FakeGoogle;
using ardun::testing::FakeReply;

namespace {

const std::string kRefreshOp = "刷新 Google token 失败";
const std::string kInvalidGrantBody = "{\n  \"error\": \"invalid_grant\",\n  \"error_description\": \"Bad Request\"\n}";

AppConfig fake_config(const FakeGoogle& fake) {
  AppConfig config = config_with_client("builtin-id", "builtin-secret");
  config.google = fake.endpoints();
  return config;
}

// An account test against the fake: the app's endpoints point at it.
struct TokenFixture {
  FakeGoogle fake;
  AccountFixture f{fake_config(fake)};

  void token_reply(FakeReply reply) { fake.script("POST", "/token", std::move(reply)); }
  void token_reply(const std::string& json) { token_reply(FakeReply::json(200, json)); }
  void userinfo_reply(const std::string& json) { fake.script("GET", "/v1/userinfo", FakeReply::json(200, json)); }
  std::size_t refreshes() { return fake.requests_to("POST", "/token").size(); }
  CachedAccessToken cache() {
    auto g = f.google->token_cache_lock.lock();
    return f.google->token_cache;
  }
};

}  // namespace

TEST(AccessToken, RefreshesCachesAndServesFromTheCache) {
  TokenFixture t;
  t.f.sign_in("sub-1", "rt-1", ada_profile());
  t.token_reply(R"({"access_token":"at-1","expires_in":3599,"token_type":"Bearer"})");
  t.userinfo_reply(R"({"sub":"sub-1","name":"Ada L","email":"ada@example.com"})");

  auto first = get_valid_access_token(t.f.app, *t.f.google);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(*first, "at-1");

  auto refresh = t.fake.requests_to("POST", "/token");
  ASSERT_EQ(refresh.size(), 1u);
  EXPECT_EQ(refresh[0].header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(refresh[0].form(), (ardun::testing::HeaderList{{"client_id", "builtin-id"},
                                                           {"client_secret", "builtin-secret"},
                                                           {"refresh_token", "rt-1"},
                                                           {"grant_type", "refresh_token"}}));
  auto info = t.fake.requests_to("GET", "/v1/userinfo");
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0].header("authorization"), "Bearer at-1");
  EXPECT_EQ(info[0].query, "");

  // The profile is replaced by the reply as sent (absent picture stays absent).
  EXPECT_EQ(t.f.stored("google_tasks_user_profile"),
            R"({"sub":"sub-1","name":"Ada L","email":"ada@example.com","picture":null})");
  EXPECT_EQ(t.f.stored(AccountFixture::account_entry("sub-1")), "rt-1");
  auto cache = t.cache();
  EXPECT_EQ(cache.access_token, "at-1");
  EXPECT_EQ(cache.sub, "sub-1");

  auto second = get_valid_access_token(t.f.app, *t.f.google);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(*second, "at-1");
  EXPECT_EQ(t.fake.request_count(), 2u);
}

TEST(AccessToken, RefusedRefreshTokenSignsOut) {
  TokenFixture t;
  t.f.sign_in("sub-1", "rt-1", ada_profile());
  t.token_reply(FakeReply::json(400, kInvalidGrantBody));
  t.f.events.clear();

  auto r = get_valid_access_token(t.f.app, *t.f.google);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), std::string(kAuthorizationExpiredPrefix) + kRefreshOp + "：HTTP 400 Bad Request，" +
                           kInvalidGrantBody);
  EXPECT_FALSE(t.f.has(AccountFixture::account_entry("sub-1")));
  EXPECT_FALSE(t.f.has("google_tasks_active_verified_sub"));
  EXPECT_FALSE(t.f.has("google_tasks_user_profile"));
  EXPECT_EQ(t.f.google->account_generation.load(), 1u);
  EXPECT_FALSE(t.f.events.events().empty());

  auto later = get_valid_access_token(t.f.app, *t.f.google);
  ASSERT_FALSE(later.ok());
  EXPECT_EQ(later.error(), std::string(kNoRefreshTokenText));
  EXPECT_EQ(t.refreshes(), 1u);
}
