#include <gtest/gtest.h>

#include "common/crypto.hpp"
#include "common/random.hpp"
#include "common/text.hpp"

using namespace ardun;

TEST(Text, TrimsTheWholeWhiteSpaceProperty) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"  a b  ", "a b"},
      {"\t\n\v\f\r a", "a"},
      {"\xC2\x85\xC2\xA0x\xE1\x9A\x80", "x"},                       // U+0085 U+00A0 … U+1680
      {"\xE2\x80\x80\xE2\x80\x8A" "y" "\xE2\x80\xA8\xE2\x80\xA9", "y"},  // U+2000 U+200A … U+2028 U+2029
      {"\xE2\x80\xAF\xE2\x81\x9Fz\xE3\x80\x80", "z"},               // U+202F U+205F … U+3000
      {"\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a"},                     // U+200B is not white space
      {"\xE3\x80\x80\xE3\x80\x80", ""},
      {" \xFF ", "\xFF"},                                           // invalid bytes stay
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode_white_space(c.in), c.out) << c.in;
}

TEST(Text, Utf8PrefixNeverSplitsACharacter) {
  EXPECT_EQ(utf8_prefix_bytes("abc", 10), "abc");
  EXPECT_EQ(utf8_prefix_bytes("a\xE4\xB8\xAD", 2), "a");
  EXPECT_EQ(utf8_prefix_bytes("a\xE4\xB8\xAD" "b", 4), "a\xE4\xB8\xAD");
}

// Each byte outside a valid sequence (overlong, surrogate, beyond U+10FFFF, cut short)
// becomes one U+FFFD; valid sequences pass through, and encoding gives the bytes back.
TEST(Text, LossyUtf8ReplacesEachBadByte) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"a\xE4\xB8\xAD\xF0\x9F\x98\x80", "a\xE4\xB8\xAD\xF0\x9F\x98\x80"},
      {"\xC0\xAF", fffd + fffd},                  // overlong "/"
      {"\xED\xA0\x80", fffd + fffd + fffd},       // a surrogate
      {"\xF4\x90\x80\x80x", fffd + fffd + fffd + fffd + "x"},
      {"\xE4\xB8", fffd + fffd},                  // cut short
      {"\xFF" "a" "\x80", fffd + "a" + fffd},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_or_replacement(c.in), c.out) << c.in;
    EXPECT_EQ(encode_utf8(decode_utf8_lossy(c.in)), c.out) << c.in;
  }
  EXPECT_EQ(decode_utf8_lossy("a\xE4\xB8\xAD\xFF"), (std::u32string{U'a', U'\u4E2D', U'\uFFFD'}));
}

TEST(Random, AlphabetMappingAndRejection) {
  std::vector<std::uint32_t> values = {0xF7FFFFFFu, 0xF8000000u, 0xFFFFFFFFu, 0u, 0x04000000u};
  std::size_t i = 0;
  EXPECT_EQ(random_alphanumeric_from(3, [&] { return values[i++]; }), "9AB");
  EXPECT_EQ(i, values.size());
  EXPECT_EQ(random_alphanumeric(0), "");
  std::string id = random_alphanumeric(64);
  ASSERT_EQ(id.size(), 64u);
  for (char c : id) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)));
  EXPECT_NE(random_alphanumeric(32), random_alphanumeric(32));
}

TEST(Random, UnixSecondsTruncateAndClampAt1970) {
  EXPECT_EQ(unix_seconds_text(900'000'000), "0");
  EXPECT_EQ(unix_seconds_text(-5), "0");
  EXPECT_EQ(unix_seconds_text(1'700'000'000'999'999'999), "1700000000");
}

TEST(Crypto, Sha256AndBase64) {
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(base64url_no_padding("\xfb\xff"), "-_8");
  EXPECT_EQ(base64_standard("\xfb\xff"), "+/8=");
  EXPECT_EQ(*decode_base64_standard("+/8="), "\xfb\xff");
  EXPECT_FALSE(decode_base64_standard("@@").ok());
}
