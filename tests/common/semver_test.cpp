#include "common/semver.hpp"

#include <gtest/gtest.h>

using namespace ardun::semver;

TEST(Semver, AcceptsTheGrammarAndKeepsItsParts) {
  struct Case {
    const char* text;
    std::uint64_t major, minor, patch;
    std::vector<std::string> pre, build;
  } cases[] = {
      {"0.0.0", 0, 0, 0, {}, {}},
      {"0.1.60", 0, 1, 60, {}, {}},
      {"10.20.30", 10, 20, 30, {}, {}},
      {"1.2.3-beta.2+7", 1, 2, 3, {"beta", "2"}, {"7"}},
      {"1.0.0-alpha-1.0", 1, 0, 0, {"alpha-1", "0"}, {}},
      {"1.0.0-0A.-", 1, 0, 0, {"0A", "-"}, {}},
      {"1.0.0+001.sha-5114f85", 1, 0, 0, {}, {"001", "sha-5114f85"}},
      {"1.0.0-rc.1+build.1", 1, 0, 0, {"rc", "1"}, {"build", "1"}},
      {"18446744073709551615.0.0", UINT64_MAX, 0, 0, {}, {}},
  };
  for (const auto& c : cases) {
    auto v = parse_version(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_EQ(v->major, c.major) << c.text;
    EXPECT_EQ(v->minor, c.minor) << c.text;
    EXPECT_EQ(v->patch, c.patch) << c.text;
    EXPECT_EQ(v->pre, c.pre) << c.text;
    EXPECT_EQ(v->build, c.build) << c.text;
    EXPECT_EQ(v->text(), c.text);
  }
}

TEST(Semver, RefusesEverythingOutsideTheGrammar) {
  const char* bad[] = {
      "",          "v1.2.3",       "V1.2.3",        "1.2",          "1.2.3.4",      "01.2.3",
      "1.02.3",    "1.2.03",       "1.2.3-01",      "1.2.3-",       "1.2.3+",       "1.2.3-a..b",
      "1.2.3-a.",  "1.2.3+a..b",   " 1.2.3",        "1.2.3 ",       "1.2.3\n",      "1.2.3-a_b",
      "1.2.3+a+b", "1.2.3-\xC3\xA9", "+1.2.3",      "-1.2.3",       "1..3",         "1.2.x",
      "18446744073709551616.0.0", "1.2.3-beta!", "１.2.3",
  };
  for (const char* t : bad) EXPECT_FALSE(parse_version(t).has_value()) << t;
}

// Each row is strictly ascending; every pair in it is checked both ways.
TEST(Semver, OrdersByPrecedence) {
  const std::vector<std::vector<const char*>> chains = {
      {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
       "1.0.0-rc.1", "1.0.0", "2.0.0", "2.1.0", "2.1.1"},
      {"0.1.60-rc.1", "0.1.60", "0.1.61"},
      {"1.0.0-2", "1.0.0-10", "1.0.0-10a", "1.0.0-9z"},
      {"0.9.999", "0.10.0", "9.0.0", "10.0.0"},
  };
  for (const auto& chain : chains)
    for (std::size_t i = 0; i < chain.size(); ++i)
      for (std::size_t j = 0; j < chain.size(); ++j) {
        auto a = parse_version(chain[i]), b = parse_version(chain[j]);
        ASSERT_TRUE(a && b);
        int expected = (i > j) - (i < j);
        EXPECT_EQ(compare_precedence(*a, *b), expected) << chain[i] << " vs " << chain[j];
        EXPECT_EQ(compare_with_build(*a, *b), expected) << chain[i] << " vs " << chain[j];
      }
}

TEST(Semver, BuildMetadataIsIgnoredByPrecedenceAndBreaksTiesOnlyWhenAsked) {
  struct Case {
    const char *a, *b;
    int precedence, with_build;
  } cases[] = {
      {"0.1.60+build.7", "0.1.60", 0, 1},
      {"1.0.0+1", "1.0.0+2", 0, -1},
      {"1.0.0+2", "1.0.0+10", 0, -1},
      {"1.0.0+07", "1.0.0+7", 0, -1},
      {"1.0.0+a", "1.0.0+a.1", 0, -1},
      {"1.0.0+9", "1.0.0+a", 0, -1},
      {"1.0.0-rc.1+z", "1.0.0+a", -1, -1},
      {"1.0.0+x", "1.0.0+x", 0, 0},
  };
  for (const auto& c : cases) {
    auto a = parse_version(c.a), b = parse_version(c.b);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(compare_precedence(*a, *b), c.precedence) << c.a << " vs " << c.b;
    EXPECT_EQ(compare_precedence(*b, *a), -c.precedence) << c.b << " vs " << c.a;
    EXPECT_EQ(compare_with_build(*a, *b), c.with_build) << c.a << " vs " << c.b;
    EXPECT_EQ(compare_with_build(*b, *a), -c.with_build) << c.b << " vs " << c.a;
  }
}
