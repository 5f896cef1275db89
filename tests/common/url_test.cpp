#include "common/url.hpp"

#include <gtest/gtest.h>

using namespace ardun;
using namespace ardun::url;

TEST(Url, ParsesAndSerialisesAbsoluteUrls) {
  struct Case {
    const char* in;
    const char* href;
  } cases[] = {
      {"http://127.0.0.1:7890", "http://127.0.0.1:7890/"},
      {"HTTP://Example.COM:80/a/../b/./c?x=1 2#f g", "http://example.com/b/c?x=1%202#f%20g"},
      {"https://example.com:443", "https://example.com/"},
      {"https://user:p@ss@host/", "https://user:p%40ss@host/"},
      {"http://u:@h/", "http://u@h/"},
      {"http://[::1]:8080/", "http://[::1]:8080/"},
      {"http://[2001:DB8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/"},
      {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://0177.0.0.1/", "http://127.0.0.1/"},
      {"http://2130706433/", "http://127.0.0.1/"},
      {"http://example.com./", "http://example.com./"},
      {"http://%41.com/", "http://a.com/"},
      {"http:\\\\h\\p", "http://h/p"},
      {"http:h/p", "http://h/p"},
      {"  http://h/\t\n ", "http://h/"},
      {"http://h/%zz/\xC3\xBC", "http://h/%zz/%C3%BC"},
      {"http://h/a/%2e%2E/b", "http://h/b"},
      {"http://h/?q='x'&r=\"", "http://h/?q=%27x%27&r=%22"},
      {"http://h/#a`b", "http://h/#a%60b"},
      {"http://socks5://127.0.0.1:1080", "http://socks5//127.0.0.1:1080"},
      {"socks5://user:pw@127.0.0.1:1080", "socks5://user:pw@127.0.0.1:1080"},
      {"socks5h://[::1]:1080/x?q='", "socks5h://[::1]:1080/x?q='"},
      {"localhost:7890", "localhost:7890"},
      {"mailto:a b@c", "mailto:a b@c"},
      {"http://xn--bcher-kva.de/", "http://xn--bcher-kva.de/"},
  };
  for (const auto& c : cases) {
    auto u = parse_url(c.in);
    ASSERT_TRUE(u.ok()) << c.in << ": " << u.error();
    EXPECT_EQ(u->serialize(), c.href) << c.in;
  }
}

TEST(Url, ExposesItsParts) {
  auto u = parse_url("https://me:secret@Proxy.Example:8443/a%2Fb/c?x=1#top");
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->scheme, "https");
  EXPECT_TRUE(u->special());
  EXPECT_EQ(u->username, "me");
  EXPECT_EQ(u->password, "secret");
  EXPECT_EQ(u->host, "proxy.example");
  EXPECT_EQ(u->port, 8443);
  EXPECT_EQ(u->path_text(), "/a%2Fb/c");
  EXPECT_EQ(u->query, "x=1");
  EXPECT_EQ(u->fragment, "top");

  auto d = parse_url("http://h");
  ASSERT_TRUE(d.ok());
  EXPECT_FALSE(d->port.has_value());
  EXPECT_EQ(d->port_or_default(), 80);
  EXPECT_FALSE(d->query.has_value());
}

TEST(Url, RefusesWhatIsNotAUrl) {
  const char* cases[] = {
      "",
      "127.0.0.1:7890",  // a scheme must start with a letter
      "http://",
      "http://:80/",
      "http://user@/",
      "http://a b/",
      "http://a<b/",
      "http://h:65536/",
      "http://h:port/",
      "http://[::1/",
      "http://[1:2:3:4:5:6:7:8:9]/",
      "http://[::1::2]/",
      "http://1.2.3.4.5/",
      "http://256.256.256.256/",
      "http://999999999999/",
      "http://ex%00ample/",
      "http://b\xC3\xBC" "cher.de/",  // internationalised names are not supported
      "http://h/\xFF",               // not UTF-8
      "file:///etc/passwd",
  };
  for (const char* in : cases) {
    auto u = parse_url(in);
    EXPECT_FALSE(u.ok()) << in << " gave " << (u.ok() ? u->serialize() : "");
    if (!u.ok()) {
      EXPECT_EQ(u.error().rfind("invalid URL: ", 0), 0u) << u.error();
    }
  }
}

TEST(Url, ErrorsNeverRepeatTheInput) {
  auto u = parse_url("http://user:topsecret@a b/");
  ASSERT_FALSE(u.ok());
  EXPECT_EQ(u.error().find("topsecret"), std::string::npos);
}

TEST(FormEncoding, EncodesComponentsByteByByte) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a b/c", "a+b%2Fc"},
      {"x~y", "x%7Ey"},
      {"AZaz09*-._", "AZaz09*-._"},
      {"\xC3\xA9", "%C3%A9"},
      {"+&=%?#", "%2B%26%3D%25%3F%23"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(form_urlencode_component(c.in), c.out) << c.in;
  EXPECT_EQ(form_urlencode({{"client_id", "a&b"}, {"grant_type", "refresh_token"}, {"k", ""}}),
            "client_id=a%26b&grant_type=refresh_token&k=");
}

TEST(FormEncoding, DecodesPairs) {
  auto pairs = form_urldecode("a=1&b=x+y&c=%E4%B8%AD&&d&e=%zz&f=%FF&=v&g=1=2");
  std::vector<std::pair<std::string, std::string>> want = {
      {"a", "1"}, {"b", "x y"}, {"c", "\xE4\xB8\xAD"}, {"d", ""}, {"e", "%zz"},
      {"f", "\xEF\xBF\xBD"}, {"", "v"}, {"g", "1=2"},
  };
  EXPECT_EQ(pairs, want);
  std::vector<std::pair<std::string, std::string>> round = {{"k y", "v&=+\xE4\xB8\xAD"}, {"x", ""}};
  EXPECT_EQ(form_urldecode(form_urlencode(round)), round);
}

TEST(PercentEncoding, UsesTheNamedSet) {
  EXPECT_EQ(percent_encode("a b?#/", EncodeSet::kPath), "a%20b%3F%23/");
  EXPECT_EQ(percent_encode("a b?#/", EncodeSet::kComponent), "a%20b%3F%23%2F");
  EXPECT_EQ(percent_encode("'\"", EncodeSet::kSpecialQuery), "%27%22");
  EXPECT_EQ(percent_encode("'\"", EncodeSet::kQuery), "'%22");
  EXPECT_EQ(percent_decode("%41%2f%zz%4"), "A/%zz%4");
}
