// The feedback documents of feedback_cases.json, which the front end's form checks too:
// the core must answer each exactly as the table says, and post only those it accepts.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/app.hpp"
#include "fakes/fake_product_service.hpp"
#include "product_identity/feedback.hpp"

using namespace ardun;
using namespace ardun::testing;

namespace {

// The path starts from ARDUN_SOURCE_DIR, so the result does not depend on the directory the test
// is run from.
Json load_cases() {
  std::ifstream in(std::filesystem::path(ARDUN_SOURCE_DIR) / "tests/product_identity/feedback_cases.json");
  std::stringstream text;
  text << in.rdbuf();
  return Json::parse(text.str());
}

// {"$text": [[piece, times], ...]} stands for the pieces repeated and joined.
Json expand(const Json& value) {
  // [["a", 3], ["b", 1]] becomes "aaab", which keeps very long field values short in the table.
  if (value.is_object() && value.contains("$text")) {
    std::string out;
    for (const Json& piece : value.at("$text"))
      for (int i = 0; i < piece.at(1).get<int>(); ++i) out += piece.at(0).get<std::string>();
    return out;
  }
  // Objects are walked member by member. Arrays come back as they stand, so a $text inside one is
  // not expanded.
  if (value.is_object()) {
    Json out = Json::object();
    for (const auto& [k, v] : value.items()) out[k] = expand(v);
    return out;
  }
  return value;
}

// Takes the base document by value, so changes for one case do not reach the next. A path is split
// at its first slash: "app/version" sets version inside app. Removal comes after setting and
// reaches top-level members only.
Json apply(Json doc, const Json& c) {
  if (auto set = c.find("set"); set != c.end()) {
    for (const auto& [path, value] : set->items()) {
      if (auto slash = path.find('/'); slash != std::string::npos)
        doc[path.substr(0, slash)][path.substr(slash + 1)] = expand(value);
      else
        doc[path] = expand(value);
    }
  }
  if (auto remove = c.find("remove"); remove != c.end())
    for (const Json& key : *remove) doc.erase(key.get<std::string>());
  return doc;
}

}  // namespace

TEST(FeedbackCases, TheSharedTableIsWhatTheCoreAnswers) {
  const Json table = load_cases();
  ASSERT_TRUE(table.at("cases").is_array());
  FakeProductService site;
  AppConfig config;
  config.site_base = site.base_url();
  config.extra_ca_file = site.ca_file();
  FakeReply accepted = FakeReply::json(201, Json{{"ok", true}, {"id", "fb-1"}}.dump());
  std::size_t posted = 0;
  for (const Json& c : table.at("cases")) {
    const std::string name = c.at("name").get<std::string>();
    SCOPED_TRACE(name);
    // A reply is queued for refused cases as well; as all the replies are alike, leftovers do no
    // harm.
    site.server().script("POST", "/api/feedback", accepted);
    const std::string text = apply(table.at("base"), c).dump();
    auto r = send_feedback(config, text, table.at("version").get<std::string>());
    const std::string expect = c.at("expect").get<std::string>();
    if (expect == "ok") {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_TRUE(r->at("success").get<bool>());
      ++posted;
    } else {
      ASSERT_FALSE(r.ok()) << to_json_text(*r);
      EXPECT_EQ(r.error(), expect);
    }
    auto sent = site.server().requests_to("POST", "/api/feedback");
    // One server sees all the cases, so the list grows. A refused document must leave its length
    // at the running total.
    ASSERT_EQ(sent.size(), posted) << "only accepted documents are posted";
    if (expect == "ok") {
      EXPECT_EQ(sent.back().body, text);
    }
  }
  // Keeps the test from passing on a table that is empty or holds nothing but refusals.
  EXPECT_GT(posted, 0u);
}
