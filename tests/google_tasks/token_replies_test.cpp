/*
 * Pins how Google's token and account replies are decoded, and the exact error texts a user gets
 * when that fails. The parser tests feed bodies straight to the parse functions, while the
 * endpoint tests send a request through a client to a FakeGoogle scripted with one reply at a
 * time. A parse failure keeps its line and column in both routes; the network route puts the name
 * of the failed action in front. Each test builds its own data, so the tests can run in any order.
 */
#include "google_tasks/token_replies.hpp"

#include <gtest/gtest.h>

#include "fakes/fake_google.hpp"

using namespace ardun;
using ardun::testing::FakeGoogle;
using ardun::testing::FakeReply;

namespace {

// The caller supplies this prefix and read_token_response puts it before the HTTP or parse error,
// so one reader serves several actions. The last part of the reply test passes another prefix to
// show that the text isn't fixed.
constexpr std::string_view kRefresh = "刷新 Google token 失败";

// EXPECT_TRUE is used because a fatal ASSERT can only stand in a function returning void. The
// client is moved out of the result, and each test makes its own.
GoogleHttpClient client() {
  auto c = build_google_http_client(GoogleProxyConfig{"none", ""}, {});
  EXPECT_TRUE(c.ok());
  return std::move(c).value();
}

// The order of the two form fields matters: the reply test compares the recorded form with an
// ordered list.
GoogleHttpRequest token_request(const FakeGoogle& fake) {
  auto r = GoogleHttpRequest::with_method("POST", fake.endpoints().token_url);
  r.form_body({{"grant_type", "refresh_token"}, {"refresh_token", "r"}});
  return r;
}

}  // namespace

// Only access_token is required. The other three members come back empty when they are missing or
// null.
TEST(TokenResponse, ReadsTheMembersItKnows) {
  auto only = parse_token_response(R"({"access_token":"a"})");
  ASSERT_TRUE(only.ok()) << only.error();
  EXPECT_EQ(only->access_token, "a");
  EXPECT_FALSE(only->expires_in);
  EXPECT_FALSE(only->refresh_token);
  EXPECT_FALSE(only->id_token);

  // Whitespace around the object is accepted, members may come in any order, and unknown ones are
  // skipped whatever their shape, here a string and a nested array. An empty access_token still
  // counts as present, so a caller who needs a usable token has to check for that itself.
  auto full = parse_token_response(
      " {\"token_type\":\"Bearer\",\"id_token\":\"i\",\"expires_in\":3599,\"refresh_token\":\"r\","
      "\"access_token\":\"\",\"scope\":[1,{\"x\":null}]}\n");
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full->access_token, "");
  EXPECT_EQ(full->expires_in, 3599u);
  EXPECT_EQ(full->refresh_token, "r");
  EXPECT_EQ(full->id_token, "i");

  auto nulls = parse_token_response(R"({"access_token":"a","expires_in":null,"refresh_token":null,"id_token":null})");
  ASSERT_TRUE(nulls.ok()) << nulls.error();
  EXPECT_FALSE(nulls->expires_in);
  EXPECT_FALSE(nulls->refresh_token);
}

// The column is where the parser stopped, counted from 1. A missing field is noticed at the
// closing brace (column 16 of the first body), a wrong value at its last character, and a
// duplicate at the end of the second key (column 34), before its value is read. An empty body
// gives column 0.
TEST(TokenResponse, RefusesWrongShapes) {
  struct Case {
    const char* body;
    const char* error;
  } cases[] = {
      {R"({"expires_in":1})", "missing field `access_token` at line 1 column 16"},
      {R"({"access_token":null})", "invalid type: null, expected a string at line 1 column 20"},
      {R"({"access_token":"a","expires_in":"3600"})", "invalid type: string \"3600\", expected u64 at line 1 column 39"},
      {R"({"access_token":"a","expires_in":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 35"},
      {R"({"access_token":"a","expires_in":1.5})", "invalid type: floating point `1.5`, expected u64 at line 1 column 36"},
      {R"({"access_token":"a","access_token":"b"})", "duplicate field `access_token` at line 1 column 34"},
      {R"({"access_token":"a"} x)", "trailing characters at line 1 column 22"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"("tok")", "invalid type: string \"tok\", expected struct TokenResponse at line 1 column 5"},
  };
  // The body is printed with each failure, since the rows share the same assertions.
  for (const auto& c : cases) {
    auto r = parse_token_response(c.body);
    ASSERT_FALSE(r.ok()) << c.body;
    EXPECT_EQ(r.error(), c.error) << c.body;
  }
}

TEST(TokenResponse, ReadsTheReplyInTheGoogleForms) {
  FakeGoogle fake;
  auto c = client();
  fake.script("POST", "/token", FakeReply::json(200, R"({"access_token":"ya29.x","expires_in":3599})"));
  auto ok = read_token_response(c, token_request(fake), kRefresh);
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->access_token, "ya29.x");
  EXPECT_EQ(ok->expires_in, 3599u);

  // The earlier script is dropped so that the next reply is the only one the endpoint can give.
  fake.clear_scripts();
  const std::string grant =
      "{\n  \"error\": \"invalid_grant\",\n  \"error_description\": \"Token has been expired or revoked.\"\n}";
  // The body holds line breaks and indentation to show that it is appended to the status line
  // unchanged, not parsed or shortened.
  fake.script("POST", "/token", FakeReply::json(400, grant));
  auto refused = read_token_response(c, token_request(fake), kRefresh);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "刷新 Google token 失败：HTTP 400 Bad Request，" + grant);

  fake.clear_scripts();
  // The bad expires_in comes first, so parsing stops at column 17, the end of 1.5, and the valid
  // access_token after it doesn't help. Status 200 selects the parse error form instead of the
  // HTTP one.
  fake.script("POST", "/token", FakeReply::json(200, R"({"expires_in":1.5,"access_token":"a"})"));
  auto bad = read_token_response(c, token_request(fake), "换取 Google token 失败");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(),
            "换取 Google token 失败：响应解析失败：invalid type: floating point `1.5`, expected u64 at line 1 column 17");

  // Clearing the scripts leaves the request log alone, so all three calls are still counted here.
  auto log = fake.requests();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].method, "POST");
  EXPECT_EQ(log[0].form(), (ardun::testing::HeaderList{{"grant_type", "refresh_token"}, {"refresh_token", "r"}}));
}

// A blank sub parses successfully but is handed on as empty, while a missing, null or numeric sub
// is an error. Callers therefore have to handle an absent sub even after a successful parse.
TEST(GoogleUserInfo, BlankSubIsHandedOnAsAbsent) {
  auto blank = parse_google_user_info(R"({"sub":"  ","email":"a@b"})");
  ASSERT_TRUE(blank.ok()) << blank.error();
  EXPECT_FALSE(blank->sub);
  EXPECT_EQ(blank->email, "a@b");

  // Spaces only matter when nothing else is there: " 42 " isn't trimmed, so it would not compare
  // equal to "42". The unknown locale is skipped and a null email counts as absent.
  auto spaced = parse_google_user_info(R"({"sub":" 42 ","name":"N","picture":"https://p","locale":"zh","email":null})");
  ASSERT_TRUE(spaced.ok()) << spaced.error();
  EXPECT_EQ(spaced->sub, " 42 ");  // kept as sent
  EXPECT_EQ(spaced->name, "N");
  EXPECT_EQ(spaced->picture, "https://p");
  EXPECT_FALSE(spaced->email);

  struct Case {
    const char* body;
    const char* error;
  } cases[] = {
      {R"({"email":"a@b"})", "missing field `sub` at line 1 column 15"},
      {R"({"sub":42})", "invalid type: integer `42`, expected a string at line 1 column 9"},
      {R"({"sub":null})", "invalid type: null, expected a string at line 1 column 11"},
      {R"({"sub":"1","sub":"2"})", "duplicate field `sub` at line 1 column 16"},
      {R"({"sub":"1"}{})", "trailing characters at line 1 column 12"},
      {R"("1")", "invalid type: string \"1\", expected struct GoogleUserInfo at line 1 column 3"},
  };
  for (const auto& c : cases) {
    auto r = parse_google_user_info(c.body);
    ASSERT_FALSE(r.ok()) << c.body;
    EXPECT_EQ(r.error(), c.error) << c.body;
  }
}

// The token may travel in the Authorization header alone. The request has no body, and neither a
// user-agent nor a content-type header is sent.
TEST(GoogleUserInfo, AsksTheEndpointWithTheBearerTokenOnly) {
  FakeGoogle fake;
  auto c = client();
  fake.script("GET", "/v1/userinfo", FakeReply::json(200, R"({"sub":"1","email":"a@b"})"));
  auto info = fetch_google_user_info(c, fake.endpoints().userinfo_url, "ya29.tok");
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info->sub, "1");
  auto log = fake.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].target, "/v1/userinfo");
  EXPECT_EQ(log[0].body, "");
  EXPECT_EQ(log[0].header("authorization"), "Bearer ya29.tok");
  EXPECT_FALSE(log[0].has_header("user-agent"));
  EXPECT_FALSE(log[0].has_header("content-type"));

  fake.clear_scripts();
  fake.script("GET", "/v1/userinfo", FakeReply::json(401, R"({"error":"invalid_token"})"));
  auto refused = fetch_google_user_info(c, fake.endpoints().userinfo_url, "ya29.tok");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), R"(读取 Google 账户信息失败：HTTP 401 Unauthorized，{"error":"invalid_token"})");

  fake.clear_scripts();
  fake.script("GET", "/v1/userinfo", FakeReply::json(200, R"({"name":"x"})"));
  auto unparsed = fetch_google_user_info(c, fake.endpoints().userinfo_url, "ya29.tok");
  ASSERT_FALSE(unparsed.ok());
  EXPECT_EQ(unparsed.error(), "读取 Google 账户信息失败：响应解析失败：missing field `sub` at line 1 column 12");
  // The log covers the successful, refused and unparsable calls, so the token is shown to stay out
  // of the URL in each case.
  for (const auto& r : fake.requests()) EXPECT_EQ(r.target.find("ya29"), std::string::npos);
}
