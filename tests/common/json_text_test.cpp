#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "common/json.hpp"

using namespace ardun;

namespace {

std::string written(std::string_view s) {
  JsonTextBytes out;
  JsonTextWriter w(out);
  w.string(s);
  return std::string(out.begin(), out.end());
}

// The same text as a member after a prefix, and as an optional member.
std::string written_member(std::string_view s) {
  JsonTextBytes out;
  JsonTextWriter w(out);
  w.member(R"({"k":)", s);
  w.member(R"(,"o":)", std::optional<std::string_view>(s));
  w.member(R"(,"n":)", std::optional<std::string_view>());
  w.raw('}');
  return std::string(out.begin(), out.end());
}

std::string library_member(const std::string& s) {
  OrderedJson j = OrderedJson::object();
  j["k"] = s;
  j["o"] = s;
  j["n"] = nullptr;
  return to_json_text(j);
}

}  // namespace

// The direct writer gives the library's bytes for any string: escapes, and broken UTF-8
// replaced the library's way, alone and as members. Random strings over bytes that matter, plus fixed edges.
TEST(JsonTextWriter, StringsComeOutAsTheLibraryWritesThem) {
  const std::vector<std::string> fixed = {
      "", "plain", "\"", "\\", "\x7f", std::string("\0", 1), "\xc2\x80", "\xdf\xbf", "\xe0\xa0\x80", "\xe0\x9f\xbf",
      "\xed\x9f\xbf", "\xed\xa0\x80", "\xef\xbf\xbf", "\xf0\x90\x80\x80", "\xf0\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf",
      "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xc1\xbf", "\xe4\xb8", "\xe4\xb8x", "\x80\x80", "a\xff" "b",
  };
  for (const auto& s : fixed) {
    EXPECT_EQ(written(s), to_json_text(OrderedJson(s))) << testing::PrintToString(s);
    EXPECT_EQ(written_member(s), library_member(s)) << testing::PrintToString(s);
  }

  const unsigned char alphabet[] = {'a', '"', '\\', 0x00, 0x01, 0x1f, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf,
                                    0xc0, 0xc2, 0xdf, 0xe0, 0xe4, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff, 0xb8, 0xad};
  std::mt19937 rng(1234);
  for (int i = 0; i < 20000; ++i) {
    std::string s(rng() % 9, '\0');
    for (auto& c : s) c = static_cast<char>(alphabet[rng() % sizeof alphabet]);
    ASSERT_EQ(written(s), to_json_text(OrderedJson(s))) << testing::PrintToString(s);
    ASSERT_EQ(written_member(s), library_member(s)) << testing::PrintToString(s);
  }
}

// Carried text goes out byte for byte, in place of the value it stands for.
TEST(JsonTextWriter, CarriedTextIsWrittenUnchanged) {
  const std::string text = R"({"tasks":[{"id":"a"}],"n":1})";
  OrderedJson carried = json_text_value(JsonTextBytes(text.begin(), text.end()));
  ASSERT_NE(carried_json_text(carried), nullptr);
  EXPECT_EQ(to_json_text(carried), text);
  std::string out = "x";
  append_json_text(out, carried);
  append_json_text(out, OrderedJson{{"b", 1}});
  EXPECT_EQ(out, "x" + text + R"({"b":1})");
  EXPECT_EQ(carried_json_text(OrderedJson::binary({1, 2})), nullptr);
}
