#include "common/http_client.hpp"

#include <gtest/gtest.h>

#include "common/crypto.hpp"
#include "common/curl_support.hpp"
#include "common/json.hpp"
#include "common/url.hpp"

using namespace ardun;

namespace {

HttpClient build(const HttpClientOptions& options) {
  auto c = HttpClient::build(options);
  EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.error());
  return std::move(c).value();
}

}  // namespace

TEST(HttpRedaction, EveryFormOfASecretIsReplaced) {
  const std::string secret = "s3cr\"et+/é";
  const std::string json = to_json_text(Json(secret));
  struct Case {
    std::string text;
    std::string out;
  } cases[] = {
      {"a " + secret + " b", "a [redacted] b"},
      {"q=" + url::form_urlencode_component(secret), "q=[redacted]"},
      {"/" + url::percent_encode(secret, url::EncodeSet::kComponent), "/[redacted]"},
      {"{\"v\":" + json + "}", "{\"v\":\"[redacted]\"}"},
      {"Basic " + base64_standard(secret), "Basic [redacted]"},
      {secret + secret, "[redacted][redacted]"},
      {"nothing here", "nothing here"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_secrets(c.text, {secret}), c.out) << c.text;
}

TEST(HttpRedaction, LongestFirstAndShortSecretsLeftAlone) {
  // A secret inside a longer one leaves no piece of the longer behind.
  EXPECT_EQ(redact_secrets("x-abcdefgh-x", {"abcd", "abcdefgh"}), "x-[redacted]-x");
  EXPECT_EQ(redact_secrets("x-abcdefgh-x", {"abcdefgh", "abcd"}), "x-[redacted]-x");
  // Shorter than kMinRedactedBytes: an ordinary word, not looked for.
  EXPECT_EQ(redact_secrets("the cat sat", {"cat", ""}), "the cat sat");
}

TEST(HttpClientProxy, ProxyCredentialsBecomeTheClientsSecrets) {
  struct Case {
    HttpProxyMode mode;
    std::string url;
    std::vector<std::string> secrets;
  } cases[] = {
      {HttpProxyMode::custom, "http://ada:pw%20s3cret@127.0.0.1:1/",
       {"pw%20s3cret", "pw s3cret", base64_standard("ada:pw s3cret")}},
      {HttpProxyMode::custom, "http://ada@127.0.0.1:1/", {}},
      {HttpProxyMode::custom, "http://127.0.0.1:1/", {}},
      {HttpProxyMode::none, "http://ada:ignored@127.0.0.1:1/", {}},
  };
  for (const auto& c : cases) {
    HttpClientOptions o;
    o.proxy = c.mode;
    o.proxy_url = c.url;
    EXPECT_EQ(build(o).secrets(), c.secrets) << c.url;
  }
}

TEST(HttpWire, ContentLengthsAndHeaderLines) {
  struct Length {
    std::string_view text;
    std::optional<std::uint64_t> value;
  } lengths[] = {
      {"0", 0},
      {"131072", 131072},
      {"9999999999999999999", 9999999999999999999ull},
      {"10000000000000000000", std::nullopt},  // 20 digits
      {"", std::nullopt},
      {"12 ", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& l : lengths) EXPECT_EQ(http::parse_content_length(l.text), l.value) << l.text;

  std::vector<std::pair<std::string, std::string>> headers;
  EXPECT_FALSE(curl::add_header_line(headers, "  folded before any field\r\n"));  // no field: dropped
  EXPECT_TRUE(curl::add_header_line(headers, "X-One :  a\r\n"));
  EXPECT_FALSE(curl::add_header_line(headers, "\t b \r\n"));  // continues X-One
  EXPECT_FALSE(curl::add_header_line(headers, "no colon\r\n"));
  EXPECT_TRUE(curl::add_header_line(headers, "Location: /next\r\n"));
  using H = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(headers, (H{{"X-One", "a b"}, {"Location", "/next"}}));
  EXPECT_EQ(http::find_header(headers, "location"), "/next");
  EXPECT_EQ(http::find_header(headers, "x-two"), std::nullopt);
}
