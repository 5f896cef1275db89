#include "common/json_reader.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace ardun;

namespace {

struct Item {
  std::string id;
  std::optional<std::string> title;
  std::optional<std::uint64_t> size;
  std::int64_t delta = 0;
  bool done = false;
  bool operator==(const Item&) const = default;
};

const json::Record<Item>& item_record() {
  static const json::Record<Item> r{"Item",
                                    {
                                        json::required_text("id", &Item::id),
                                        json::optional_text("title", &Item::title),
                                        json::optional_u64("size", &Item::size),
                                        json::defaulted("delta", &Item::delta, json::i64),
                                        json::defaulted("done", &Item::done, json::boolean),
                                    }};
  return r;
}

struct Strict {
  std::string a;
  std::optional<std::string> b;
};

const json::Record<Strict>& strict_record() {
  static const json::Record<Strict> r{"Strict",
                                      {json::required_text("a", &Strict::a), json::optional_text("b", &Strict::b)},
                                      json::Unknown::refuse};
  return r;
}

struct Nest {
  Item child;
  std::vector<std::string> tags;
  std::optional<std::vector<Item>> items;
};

const json::Record<Nest>& nest_record() {
  static const json::Record<Nest> r{"Nest",
                                    {
                                        json::required("child", &Nest::child, json::record(item_record())),
                                        json::optional("tags", &Nest::tags, json::array_of(json::text)),
                                        json::optional("items", &Nest::items, json::array_of(json::record(item_record()))),
                                    }};
  return r;
}

std::string error_of_item(const std::string& text) {
  auto r = json::read_text(text, item_record());
  return r.ok() ? "<ok>" : r.error();
}

}  // namespace

TEST(JsonReader, ErrorMessagesAndPositions) {
  struct Case {
    std::string text, message;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"null", "invalid type: null, expected struct Item at line 1 column 4"},
      {"true", "invalid type: boolean `true`, expected struct Item at line 1 column 4"},
      {"5", "invalid type: integer `5`, expected struct Item at line 1 column 1"},
      {"\"x\"", "invalid type: string \"x\", expected struct Item at line 1 column 3"},
      {"{\"id\":5}", "invalid type: integer `5`, expected a string at line 1 column 7"},
      {"{\"id\":null}", "invalid type: null, expected a string at line 1 column 10"},
      {"{\"id\":[]}", "invalid type: sequence, expected a string at line 1 column 7"},
      {"{\"id\":{}}", "invalid type: map, expected a string at line 1 column 7"},
      {"{\"id\":\"a\",\"done\":null}", "invalid type: null, expected a boolean at line 1 column 21"},
      {"{\"id\":\"a\",\"id\":\"b\"}", "duplicate field `id` at line 1 column 14"},
      {"{\"title\":null,\"id\":\"a\",\"title\":\"t\"}", "duplicate field `title` at line 1 column 30"},
      {"{\"title\":\"t\"}", "missing field `id` at line 1 column 13"},
      {"{\"id\":\"a\"} x", "trailing characters at line 1 column 12"},
      {"{\"id\":\"a\"}{}", "trailing characters at line 1 column 11"},
      {"{\"id\":\"a\",}", "trailing comma at line 1 column 11"},
      {"{\"id\":\"a\"", "EOF while parsing an object at line 1 column 9"},
      {"{\"id\":", "EOF while parsing a value at line 1 column 6"},
      {"{\"id\" \"a\"}", "expected `:` at line 1 column 7"},
      {"{id:1}", "key must be a string at line 1 column 2"},
      {"{\"id\":\"a\" \"b\":1}", "expected `,` or `}` at line 1 column 11"},
      {"{\"id\":\"a\\qb\"}", "invalid escape at line 1 column 10"},
      {"{\"id\":\"abc", "EOF while parsing a string at line 1 column 10"},
      {"{\"id\":\"a\tb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 9"},
      {"{\"id\":\"\xFF\"}", "invalid unicode code point at line 1 column 8"},
      {"{\"id\":\"\xC0\xAF\"}", "invalid unicode code point at line 1 column 8"},
      {"{\"id\":\"\\ud83d\"}", "lone leading surrogate in hex escape at line 1 column 13"},
      {"{\"id\":\"\\ud83d\\u0041\"}", "lone leading surrogate in hex escape at line 1 column 19"},
      {"{\"id\":\"\\ude00\"}", "lone trailing surrogate in hex escape at line 1 column 13"},
      {"{\"id\":\"\\u12G4\"}", "invalid escape at line 1 column 12"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[\"a\",]", "trailing comma at line 1 column 6"},
      {"[\"a\" \"b\"]", "expected `,` or `]` at line 1 column 6"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"@", "expected value at line 1 column 1"},
      {"{\"id\":01}", "invalid number at line 1 column 8"},
      {"{\"id\":-}", "invalid number at line 1 column 8"},
      {"{\"id\":1.}", "invalid number at line 1 column 9"},
      {"{\"id\":1e}", "invalid number at line 1 column 9"},
      {"{\"id\":1e999}", "number out of range at line 1 column 11"},
      {"{\"size\":-1,\"id\":\"a\"}", "invalid value: integer `-1`, expected u64 at line 1 column 10"},
      {"{\"id\":\"a\",\"size\":1.5}", "invalid type: floating point `1.5`, expected u64 at line 1 column 20"},
      {"{\"id\":\"a\",\"size\":\"7\"}", "invalid type: string \"7\", expected u64 at line 1 column 20"},
      {"{\"id\":\"a\",\"size\":1e2}", "invalid type: floating point `100.0`, expected u64 at line 1 column 20"},
      {"{\"id\":\"a\",\"size\":18446744073709551616}",
       "invalid type: floating point `18446744073709551616.0`, expected u64 at line 1 column 37"},
      {"{\"id\":\"a\",\"delta\":9223372036854775808}",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 37"},
      {"{\n  \"id\": \"a\",\n  \"id\": \"b\"\n}", "duplicate field `id` at line 3 column 6"},
      {"{\n  \"title\": \"t\"\n}", "missing field `id` at line 3 column 1"},
      {"{\"id\":\"a\"}\n\n  x", "trailing characters at line 3 column 3"},
      // Array form: fields in declared order; the defaulted tail may be left out.
      {"[]", "invalid length 0, expected struct Item with 5 elements at line 1 column 2"},
      {"[\"a\", null]", "invalid length 2, expected struct Item with 5 elements at line 1 column 11"},
      {"[\"a\",null,3,-4,true,1]", "trailing characters at line 1 column 20"},
      {"[\"a\",null,3,-4,true,]", "trailing comma at line 1 column 21"},
      {"[5]", "invalid type: integer `5`, expected a string at line 1 column 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of_item(c.text), c.message) << c.text;
}

TEST(JsonReader, ReadsObjectsInAnyOrderAndArrays) {
  struct Case {
    std::string text;
    Item want;
  } cases[] = {
      {"{\"id\":\"a\"}", {"a", {}, {}, 0, false}},
      {" \r\n\t{\"done\":true,\"size\":0,\"title\":\"\",\"delta\":-9223372036854775808,\"id\":\"a\"} \n",
       {"a", "", 0, INT64_MIN, true}},
      {"{\"id\":\"a\",\"title\":null,\"size\":null}", {"a", {}, {}, 0, false}},
      {"{\"id\":\"a\",\"size\":18446744073709551615,\"delta\":9223372036854775807}",
       {"a", {}, UINT64_MAX, INT64_MAX, false}},
      {"{\"id\":\"a\",\"size\":-0}", {"a", {}, 0, 0, false}},
      // Unknown members are skipped whatever they hold, and may repeat.
      {"{\"x\":{\"y\":[1,{\"z\":null}],\"w\":\"}\"},\"id\":\"a\",\"x\":[[],{}],\"ID\":5}", {"a", {}, {}, 0, false}},
      {"[\"a\",null,null]", {"a", {}, {}, 0, false}},
      {"[\"a\",\"t\",7,-1]", {"a", "t", 7, -1, false}},
      {"[ \"a\" , \"t\" , 7 , -1 , true ]", {"a", "t", 7, -1, true}},
  };
  for (const auto& c : cases) {
    auto r = json::read_text(c.text, item_record());
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
    EXPECT_EQ(*r, c.want) << c.text;
  }
}

TEST(JsonReader, UnknownMembersRefusedWhereTheRecordSaysSo) {
  EXPECT_EQ(json::read_text("{\"a\":\"1\",\"c\":2}", strict_record()).error(),
            "unknown field `c`, expected `a` or `b` at line 1 column 12");
  // Refused before its value is looked at.
  EXPECT_EQ(json::read_text("{\"A\":", strict_record()).error(),
            "unknown field `A`, expected `a` or `b` at line 1 column 4");
  EXPECT_EQ(json::unknown_field_text("x", {}), "unknown field `x`, expected there are no fields");
  EXPECT_EQ(json::unknown_field_text("x", {"a"}), "unknown field `x`, expected `a`");
  EXPECT_EQ(json::unknown_field_text("{names}", {"a", "b", "c"}),
            "unknown field `{names}`, expected one of `a`, `b`, `c`");
  auto ok = json::read_text("{\"b\":null,\"a\":\"\"}", strict_record());
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->a, "");
  EXPECT_FALSE(ok->b.has_value());
}

TEST(JsonReader, NestedRecordsAndArrays) {
  auto r = json::read_text(
      "{\"items\":[{\"id\":\"1\"},[\"2\",\"t\",null]],\"tags\":[\"x\",\"\"],\"child\":{\"id\":\"c\",\"done\":false}}",
      nest_record());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->child.id, "c");
  EXPECT_EQ(r->tags, (std::vector<std::string>{"x", ""}));
  ASSERT_TRUE(r->items.has_value());
  ASSERT_EQ(r->items->size(), 2u);
  EXPECT_EQ((*r->items)[1].title, "t");

  auto absent = json::read_text("{\"child\":{\"id\":\"c\"},\"tags\":null,\"items\":null}", nest_record());
  ASSERT_TRUE(absent.ok()) << absent.error();
  EXPECT_TRUE(absent->tags.empty());
  EXPECT_FALSE(absent->items.has_value());

  struct Case {
    std::string text, message;
  } cases[] = {
      {"{\"child\":null}", "invalid type: null, expected struct Item at line 1 column 13"},
      {"{\"child\":{\"id\":\"c\"},\"tags\":[\"x\",1]}", "invalid type: integer `1`, expected a string at line 1 column 33"},
      {"{\"child\":{\"id\":\"c\"},\"tags\":\"x\"}", "invalid type: string \"x\", expected a sequence at line 1 column 30"},
      {"{\"child\":{\"id\":\"c\"},\"items\":[{}]}", "missing field `id` at line 1 column 31"},
      {"{\"tags\":[]}", "missing field `child` at line 1 column 11"},
  };
  for (const auto& c : cases) {
    auto e = json::read_text(c.text, nest_record());
    EXPECT_EQ(e.ok() ? "<ok>" : e.error(), c.message) << c.text;
  }
}

TEST(JsonReader, NestingDepthIsLimited) {
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  EXPECT_TRUE(json::read_text(nested(127), json::any).ok());
  EXPECT_EQ(json::read_text(nested(128), json::any).error(), "recursion limit exceeded at line 1 column 128");
  // Skipped members count too.
  std::string deep = "{\"id\":\"a\",\"x\":" + nested(127) + "}";
  EXPECT_EQ(error_of_item(deep), "recursion limit exceeded at line 1 column 141");
  std::string shallow = "{\"id\":\"a\",\"x\":" + nested(126) + "}";
  EXPECT_EQ(error_of_item(shallow), "<ok>");
  // Refused deep values never overflow the stack.
  EXPECT_EQ(json::read_text(std::string(100000, '['), json::any).error(),
            "recursion limit exceeded at line 1 column 128");
}

TEST(JsonReader, StringsDecodeEscapesAndSurrogatePairs) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {R"("a\"\\\/\b\f\n\r\t")", "a\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u4E2D")", "A\xC3\xA9\xE4\xB8\xAD"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\uDBFF\uDFFF")", "\xF4\x8F\xBF\xBF"},
      {R"("\u0000")", std::string("\0", 1)},
      {"\"\xE4\xB8\xAD\xF0\x9F\x98\x80\"", "\xE4\xB8\xAD\xF0\x9F\x98\x80"},
      {R"("")", ""},
  };
  for (const auto& c : cases) {
    auto r = json::read_text(c.text, json::text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
    EXPECT_EQ(*r, c.want) << c.text;
  }
  // A found string is shown JSON-escaped.
  EXPECT_EQ(json::read_text(R"("a\"b\n")", json::boolean).error(),
            "invalid type: string \"a\\\"b\\n\", expected a boolean at line 1 column 8");
}

TEST(JsonReader, IntegerEdges) {
  auto u64 = [](const std::string& t) {
    auto r = json::read_text(t, json::u64);
    return r.ok() ? std::to_string(*r) : r.error();
  };
  auto i64 = [](const std::string& t) {
    auto r = json::read_text(t, json::i64);
    return r.ok() ? std::to_string(*r) : r.error();
  };
  auto u32 = [](const std::string& t) {
    auto r = json::read_text(t, json::u32);
    return r.ok() ? std::to_string(*r) : r.error();
  };
  EXPECT_EQ(u64("0"), "0");
  EXPECT_EQ(u64("18446744073709551615"), "18446744073709551615");
  EXPECT_EQ(u64("18446744073709551616"),
            "invalid type: floating point `18446744073709551616.0`, expected u64 at line 1 column 20");
  EXPECT_EQ(u64("-1"), "invalid value: integer `-1`, expected u64 at line 1 column 2");
  EXPECT_EQ(u64("1.0"), "invalid type: floating point `1.0`, expected u64 at line 1 column 3");
  EXPECT_EQ(u64("1E0"), "invalid type: floating point `1.0`, expected u64 at line 1 column 3");
  EXPECT_EQ(i64("-9223372036854775808"), "-9223372036854775808");
  EXPECT_EQ(i64("9223372036854775807"), "9223372036854775807");
  EXPECT_EQ(i64("9223372036854775808"),
            "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19");
  EXPECT_EQ(i64("-9223372036854775809"),
            "invalid type: floating point `-9223372036854775808.0`, expected i64 at line 1 column 20");
  EXPECT_EQ(u32("4294967295"), "4294967295");
  EXPECT_EQ(u32("4294967296"), "invalid value: integer `4294967296`, expected u32 at line 1 column 10");
  EXPECT_EQ(u32("-1"), "invalid value: integer `-1`, expected u32 at line 1 column 2");
}

TEST(JsonReader, FreeFormValues) {
  auto r = json::read_text(R"({"b":[1,-2,1.5,1e-400,true,null],"a":{"x":"y"},"a":2})", json::any);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(to_json_text(*r), R"({"a":2,"b":[1,-2,1.5,0.0,true,null]})");
}

TEST(JsonReader, ParsedValuesReadWithoutPositions) {
  auto ok = json::read_value(Json::parse(R"({"title":"t","id":"a","extra":[1]})"), item_record());
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->title, "t");
  struct Case {
    std::string json, message;
  } cases[] = {
      {"null", "invalid type: null, expected struct Item"},
      {R"({"title":"t"})", "missing field `id`"},
      {R"({"id":"a","size":-3})", "invalid value: integer `-3`, expected u64"},
      {R"({"id":"a","size":2.5})", "invalid type: floating point `2.5`, expected u64"},
      {R"(["a"])", "invalid length 1, expected struct Item with 5 elements"},
      {R"(["a",null,null,0,false,0])", "trailing characters"},
  };
  for (const auto& c : cases) {
    auto r = json::read_value(Json::parse(c.json), item_record());
    EXPECT_EQ(r.ok() ? "<ok>" : r.error(), c.message) << c.json;
  }
  EXPECT_EQ(json::read_value(Json::parse(R"({"a":"1","zz":0})"), strict_record()).error(),
            "unknown field `zz`, expected `a` or `b`");
}

TEST(JsonReader, FoundDescriptionsAgreeForTextAndParsedValues) {
  struct Case {
    std::string text, found;
  } cases[] = {
      {"null", "null"},
      {"false", "boolean `false`"},
      {"7", "integer `7`"},
      {"-7", "integer `-7`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"-9223372036854775808", "integer `-9223372036854775808`"},
      {"1.5", "floating point `1.5`"},
      {"-2.0", "floating point `-2.0`"},
      {"1e300", "floating point `1e+300`"},
      {"\"q\\u0001\"", "string \"q\\u0001\""},
      {"[1]", "sequence"},
      {"{\"a\":1}", "map"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::describe(Json::parse(c.text)), c.found) << c.text;
    std::string e = c.text[0] == '"' ? json::read_text(c.text, json::boolean).error()
                                     : json::read_text(c.text, json::text).error();
    EXPECT_EQ(e.substr(0, e.find(", expected")), "invalid type: " + c.found) << c.text;
  }
}
