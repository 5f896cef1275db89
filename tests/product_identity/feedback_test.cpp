/*
 * Runs send_feedback against a local fake of the web site and checks what it refuses before
 * sending, which bytes and headers it posts and what it makes of the answer. There are three kinds
 * of outcome. A document that fails validation gives an error code and no request, a reply from
 * the site gives a result object even when the site says no, and silence gives an error. The tests
 * script the reply first, then send, then compare the result and the requests the server saw.
 */
#include "product_identity/feedback.hpp"

#include <gtest/gtest.h>

#include "core/app.hpp"
#include "fakes/fake_product_service.hpp"

using namespace ardun;
using namespace ardun::testing;

namespace {

// The maker's web site: the product fake's TLS server answers /api/feedback as scripted.
struct FeedbackFixture {
  FakeProductService site;
  // The initialiser reads site through this, so site has to stay declared above config: members
  // are set up in the order of their declaration.
  AppConfig config = [this] {
    AppConfig c;
    c.site_base = site.base_url();
    c.extra_ca_file = site.ca_file();
    return c;
  }();
  std::size_t posts() { return site.server().requests_to("POST", "/api/feedback").size(); }
};

// A document that passes validation, for tests to change one member at a time. Its app version has
// to equal the version given to send_feedback, here 0.1.60, or the answer is INVALID_VERSION.
Json document() {
  return {{"schemaVersion", 1},
          {"category", "bug"},
          {"clientRequestId", "0123abcd-ABCD-4def-8abc-0123456789ab"},
          {"title", "Crash"},
          {"message", "It crashed on start."},
          {"app", {{"version", "0.1.60"}, {"platform", "windows"}, {"arch", "x64"}, {"locale", nullptr}}}};
}

// Extra headers are added after those that FakeReply::json sets up, so the reply keeps both.
FakeReply site_reply(int status, Json body, HeaderList extra = {}) {
  FakeReply r = FakeReply::json(status, body.dump());
  for (auto& h : extra) r.headers.push_back(h);
  return r;
}

}  // namespace

TEST(Feedback, TheReceivedBytesArePostedAndTheResultIsFixed) {
  FeedbackFixture f;
  f.site.server().script("POST", "/api/feedback", site_reply(201, {{"ok", true}, {"id", "fb-1"}, {"duplicate", true}}));
  // The odd spacing, the padded title and the final newline are there to show that the text is
  // posted byte for byte. Parsing it and writing it out again would lose them.
  const std::string text = "{ \"schemaVersion\":1,\"category\":\"other\",\"clientRequestId\":"
                           "\"0123abcd-abcd-4def-8abc-0123456789ab\",\"title\":\"  Hi!  \",\"message\":\"0123456789\","
                           "\"app\":{\"version\":\"0.1.60\",\"platform\":\"windows\"}}\n";
  auto r = send_feedback(f.config, text, "0.1.60");
  ASSERT_TRUE(r.ok()) << r.error();
  // The result has the same members whatever happened, with null for those that do not apply. The
  // text comparison fixes their order as well.
  EXPECT_EQ(to_json_text(*r),
            R"({"success":true,"duplicate":true,"id":"fb-1","code":null,"requestId":null,"retryAfter":null,"retryable":false})");
  auto sent = f.site.server().requests_to("POST", "/api/feedback");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, text);
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(sent[0].header("User-Agent"), "Ardun/0.1.60");
}

TEST(Feedback, ValidationRefusesBeforeSending) {
  auto with = [](const char* key, Json value) {
    Json d = document();
    d[key] = std::move(value);
    return d.dump();
  };
  auto app_with = [](const char* key, Json value) {
    Json d = document();
    d["app"][key] = std::move(value);
    return d.dump();
  };
  // The character takes three bytes in UTF-8, so 8001 of them are 24003 bytes. That is still well
  // below the size at which a whole document is refused, so the refusal comes from the message's
  // own limit.
  const std::string cjk = "中";
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // Rows either break a rule or sit on a limit. The 32769 spaces are no JSON either, so
  // BODY_TOO_LARGE shows that size is checked before parsing. A member given twice is refused even
  // with equal values and inside app. The title "  ab  " fails while "abc" passes, so outer spaces
  // do not count towards its length. An address of 251 + 3 = 254 characters passes, and 252 + 3 =
  // 255 does not.
  struct Case {
    std::string text;
    const char* code;  // null: accepted (and sent)
  } cases[] = {
      {std::string(32769, ' '), "BODY_TOO_LARGE"},
      {"{", "INVALID_JSON"},
      {R"({"title":"a","title":"b"})", "INVALID_JSON"},
      {R"({"app":{"version":"0.1.60","version":"0.1.60"}})", "INVALID_JSON"},
      {"[]", "INVALID_FIELDS"},
      {with("extra", 1), "UNKNOWN_FIELDS"},
      {with("schemaVersion", 1.0), "INVALID_FIELDS"},
      {with("schemaVersion", "1"), "INVALID_FIELDS"},
      {with("category", "Bug"), "INVALID_FIELDS"},
      {with("clientRequestId", "0123abcd-abcd-4def-8abc00123456789ab"), "INVALID_FIELDS"},
      {with("title", "  ab  "), "INVALID_FIELDS"},
      {with("title", "abc"), nullptr},
      {with("title", std::string(120, 't') + "\n"), nullptr},
      {with("title", "a\vb c"), "INVALID_FIELDS"},
      {with("title", "a\u0085b c"), "INVALID_FIELDS"},
      {with("message", repeat(cjk, 8000)), nullptr},
      {with("message", repeat(cjk, 8001)), "INVALID_FIELDS"},
      {with("stepsToReproduce", nullptr), "INVALID_FIELDS"},
      {with("contact", {{"canContact", true}}), "INVALID_FIELDS"},
      {with("contact", {{"canContact", false}}), nullptr},
      {with("contact", {{"email", "a b@c"}}), "INVALID_FIELDS"},
      {with("contact", {{"email", std::string(252, 'a') + "@cd"}}), "INVALID_FIELDS"},
      {with("contact", {{"email", std::string(251, 'a') + "@cd"}}), nullptr},
      {with("contact", {{"email", "ada@example.com"}, {"phone", 1}}), "UNKNOWN_FIELDS"},
      {app_with("version", "0.1.59"), "INVALID_VERSION"},
      {app_with("platform", "linux"), "INVALID_VERSION"},
      {[] {
         // This document has both a wrong version and an unknown member. The expected
         // UNKNOWN_FIELDS fixes the order: members are checked before the version.
         Json d = document();
         d["app"]["version"] = "9";
         d["app"]["os"] = "x";
         return d.dump();
       }(),
       "UNKNOWN_FIELDS"},
  };
  std::size_t accepted = 0;
  for (const auto& c : cases) {
    // A new fixture for each row keeps posts() to that row's requests. The queued reply is a
    // success, so a bad document that slipped through would show up as accepted.
    FeedbackFixture f;
    f.site.server().script("POST", "/api/feedback", site_reply(200, {{"ok", true}, {"id", "fb"}}));
    auto r = send_feedback(f.config, c.text, "0.1.60");
    if (c.code) {
      ASSERT_FALSE(r.ok()) << c.text.substr(0, 120);
      EXPECT_EQ(r.error(), c.code) << c.text.substr(0, 120);
      EXPECT_EQ(f.posts(), 0u);
    } else {
      ASSERT_TRUE(r.ok()) << c.text.substr(0, 120) << ": " << r.error();
      EXPECT_EQ((*r)["success"], true);
      ++accepted;
    }
  }
  EXPECT_GT(accepted, 0u);
}

TEST(Feedback, RepliesBecomeResults) {
  // The first three rows are about waiting after a 429. A Retry-After of 0 is raised to 1. A date,
  // or 2^64, which does not fit in 64 bits, falls back to 60. The site's own code is passed on
  // when there is one, otherwise RATE_LIMITED is used.
  struct Case {
    FakeReply reply;
    // A 503 is retryable but its Retry-After is not passed on. A 200 with an empty id is no
    // success, and it is not retryable. An error code that is present but empty is kept as it is
    // and not replaced by HTTP_ERROR.
    const char* result;
  } cases[] = {
      {site_reply(429, {{"error", {{"code", "SLOW_DOWN"}, {"requestId", "r-1"}}}}, {{"Retry-After", "0"}}),
       R"({"success":false,"duplicate":false,"id":null,"code":"SLOW_DOWN","requestId":"r-1","retryAfter":1,"retryable":true})"},
      {site_reply(429, Json::object(), {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}),
       R"({"success":false,"duplicate":false,"id":null,"code":"RATE_LIMITED","requestId":null,"retryAfter":60,"retryable":true})"},
      {site_reply(429, Json::object(), {{"Retry-After", "18446744073709551616"}}),
       R"({"success":false,"duplicate":false,"id":null,"code":"RATE_LIMITED","requestId":null,"retryAfter":60,"retryable":true})"},
      {site_reply(503, Json::object(), {{"Retry-After", "5"}}),
       R"({"success":false,"duplicate":false,"id":null,"code":"HTTP_ERROR","requestId":null,"retryAfter":null,"retryable":true})"},
      {site_reply(200, {{"ok", true}, {"id", ""}}),
       R"({"success":false,"duplicate":false,"id":null,"code":"HTTP_ERROR","requestId":null,"retryAfter":null,"retryable":false})"},
      {site_reply(200, {{"ok", true}, {"id", ""}, {"error", {{"code", ""}}}}),
       R"({"success":false,"duplicate":false,"id":null,"code":"","requestId":null,"retryAfter":null,"retryable":false})"},
      {FakeReply::with_type(200, "not json", "text/plain"),
       R"({"success":false,"duplicate":false,"id":null,"code":"HTTP_ERROR","requestId":null,"retryAfter":null,"retryable":false})"},
  };
  for (const auto& c : cases) {
    FeedbackFixture f;
    f.site.server().script("POST", "/api/feedback", c.reply);
    auto r = send_feedback(f.config, document().dump(), "0.1.60");
    // A refusal by the site is still an ok value here; the caller has to look at success inside
    // it.
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(to_json_text(*r), c.result);
  }
}

TEST(Feedback, NoAnswerInTimeIsANetworkError) {
  FeedbackFixture f;
  FakeReply stall = site_reply(200, {{"ok", true}, {"id", "x"}});
  // The reply itself would be a success, so the error can come only from its lateness. The delay
  // must stay longer than the time send_feedback is willing to wait.
  stall.delay_before_head = std::chrono::milliseconds(25000);
  f.site.server().script("POST", "/api/feedback", stall);
  auto r = send_feedback(f.config, document().dump(), "0.1.60");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "NETWORK_ERROR");
}
