#include "google_tasks/proxy_setting.hpp"

#include <gtest/gtest.h>

#include <optional>

using namespace ardun;

TEST(ProxySetting, NormalisesEnteredAddresses) {
  struct Case {
    const char* in;
    const char* out;  // null: refused with `error`
    std::string_view error;
  } cases[] = {
      {"127.0.0.1:7890", "http://127.0.0.1:7890", {}},
      {"  http://127.0.0.1:7890 \xE3\x80\x80", "http://127.0.0.1:7890", {}},
      {"https://proxy.example:8443", "https://proxy.example:8443", {}},
      {"HTTPS://proxy.example", "http://HTTPS://proxy.example", {}},  // only lower case counts
      {"user:pa%20ss@proxy:3128", "http://user:pa%20ss@proxy:3128", {}},
      {"socks5://127.0.0.1:1080", "http://socks5://127.0.0.1:1080", {}},
      {"", nullptr, kProxyUrlMissingText},
      {" \t\xC2\xA0 ", nullptr, kProxyUrlMissingText},
      {"a b:80", nullptr, kProxyUrlInvalidText},
      {"proxy:99999", nullptr, kProxyUrlInvalidText},
      {"http://", nullptr, kProxyUrlInvalidText},
  };
  for (const auto& c : cases) {
    auto r = normalize_proxy_url(c.in);
    if (c.out) {
      ASSERT_TRUE(r.ok()) << c.in << ": " << r.error();
      EXPECT_EQ(*r, c.out);
    } else {
      ASSERT_FALSE(r.ok()) << c.in;
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST(ProxySetting, PreparesWhatASaveStores) {
  struct Case {
    GoogleProxyConfig in;
    std::optional<GoogleProxyConfig> out;
    std::string_view error;
  } cases[] = {
      {{" none\t", "http://ignored:1"}, GoogleProxyConfig{"none", ""}, {}},
      {{"system", "x"}, GoogleProxyConfig{"system", ""}, {}},
      {{"custom", "127.0.0.1:7890"}, GoogleProxyConfig{"custom", "http://127.0.0.1:7890"}, {}},
      {{" custom ", " https://p:1 "}, GoogleProxyConfig{"custom", "https://p:1"}, {}},
      {{"custom", "   "}, std::nullopt, kProxyUrlMissingText},
      {{"custom", "[::1"}, std::nullopt, kProxyUrlInvalidText},
      {{"Custom", "127.0.0.1:7890"}, std::nullopt, kProxyModeInvalidText},
      {{"", ""}, std::nullopt, kProxyModeInvalidText},
  };
  for (const auto& c : cases) {
    auto r = prepare_proxy_config(c.in);
    if (c.out) {
      ASSERT_TRUE(r.ok()) << c.in.mode << ": " << r.error();
      EXPECT_EQ(*r, *c.out);
    } else {
      ASSERT_FALSE(r.ok()) << c.in.mode;
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST(ProxySetting, StoredTextRoundTripsAndFallsBackToTheDefault) {
  EXPECT_EQ(serialize_proxy_config({"custom", "http://127.0.0.1:7890"}),
            R"({"mode":"custom","url":"http://127.0.0.1:7890"})");
  EXPECT_EQ(serialize_proxy_config({}), R"({"mode":"system","url":""})");
  EXPECT_EQ(parse_stored_proxy_config(R"({"mode":"custom","url":"http://p:1"})"),
            (GoogleProxyConfig{"custom", "http://p:1"}));
  // Values read back are not validated again; extra members are ignored.
  EXPECT_EQ(parse_stored_proxy_config(R"({"url":"u","extra":1,"mode":"weird"})"), (GoogleProxyConfig{"weird", "u"}));
  const GoogleProxyConfig def{"system", ""};
  for (const char* text : {"", "not json", R"({"mode":"none"})", R"({"mode":"none","url":null})",
                           R"({"mode":1,"url":""})", R"(["none",""])", R"("none")"})
    EXPECT_EQ(parse_stored_proxy_config(text), def) << text;
}
