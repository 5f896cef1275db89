// The proxy setting commands, from outside the host.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/headless_host.hpp"

namespace ardun::testing {
namespace {

// Saves, reads back and refuses proxy settings through two commands, checking the replies against
// the entry kept in the credentials file under this name. The first test follows valid settings
// from input to stored text, the second shows that refused ones leave the entry as it was, and the
// third starts hosts on entries that cannot be read as a setting. The file is the shared state:
// the second and third tests write it before a host starts, and all three read it directly.
const std::string kEntry = "google_tasks_proxy_config.Pellumo";

Json setting(const std::string& mode, const std::string& url) { return {{"mode", mode}, {"url", url}}; }

// The credentials file as the host wrote it; an empty object before the first write.
Json stored_file(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return Json::object();
  std::stringstream text;
  text << in.rdbuf();
  return Json::parse(text.str(), nullptr, false);
}

TEST(ProxyCommands, DefaultThenEachSavedSettingAsStoredAndAnswered) {
  TempDir dir;
  auto file = dir.path() / "credentials.json";
  HeadlessHost host({"--credentials", file.string()});
  ASSERT_TRUE(host.ready());

  HostReply first = host.invoke("main", "google_proxy_config");
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_EQ(first.value, setting("system", ""));

  // Input is normalised before it is stored. The padded host and port are trimmed and gain a
  // scheme, the unknown note key is dropped, and mode none is accepted with an ideographic space
  // before it and loses its url.
  struct Case {
    Json entered;
    Json answer;
    std::string stored;
  } cases[] = {
      {setting("custom", " 127.0.0.1:7890 "), setting("custom", "http://127.0.0.1:7890"),
       R"({"mode":"custom","url":"http://127.0.0.1:7890"})"},
      {{{"url", "https://proxy.example:8443"}, {"mode", "custom"}, {"note", 1}},
       setting("custom", "https://proxy.example:8443"), R"({"mode":"custom","url":"https://proxy.example:8443"})"},
      {setting("\u3000none ", "http://ignored:1"), setting("none", ""), R"({"mode":"none","url":""})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entered.dump());
    // Saved from one window and read from the other, so the setting is not kept per window.
    HostReply saved = host.invoke("quick-add", "google_save_proxy_config", {{"config", c.entered}});
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_EQ(saved.value, c.answer);
    EXPECT_EQ(stored_file(file)[kEntry], c.stored);
    HostReply read = host.invoke("main", "google_proxy_config");
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.value, c.answer);
  }
  ASSERT_TRUE(host.idle());
  EXPECT_TRUE(host.events().empty());
}

TEST(ProxyCommands, RefusedSettingsAndArgumentsStoreNothing) {
  TempDir dir;
  auto file = dir.path() / "credentials.json";
  // A valid entry planted first gives the refusals something they could overwrite; it is compared
  // again after the loop.
  std::ofstream(file) << Json{{kEntry, R"({"mode":"none","url":""})"}}.dump();
  HeadlessHost host({"--credentials", file.string()});
  ASSERT_TRUE(host.ready());

  // The first three are refused for their content, the other four for their shape. The mode is
  // case-sensitive, so Custom is not custom, and url is required as a string even for mode none,
  // which does not keep it.
  struct Case {
    Json args;
    std::string error;
  } cases[] = {
      {{{"config", setting("custom", " ")}}, "请填写 HTTP 代理地址，例如 http://127.0.0.1:7890"},
      {{{"config", setting("custom", "http://exa mple:1")}}, "代理地址格式不正确，例如 http://127.0.0.1:7890"},
      {{{"config", setting("Custom", "127.0.0.1:7890")}}, "代理模式不正确"},
      {Json::object(), "command google_save_proxy_config missing required key config"},
      {{{"config", {{"mode", "none"}}}}, "invalid args `config` for command `google_save_proxy_config`: missing field `url`"},
      {{{"config", "none"}},
       "invalid args `config` for command `google_save_proxy_config`: invalid type: string \"none\", expected struct "
       "GoogleProxyConfig"},
      {{{"config", {{"mode", "none"}, {"url", nullptr}}}},
       "invalid args `config` for command `google_save_proxy_config`: invalid type: null, expected a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    HostReply r = host.invoke("main", "google_save_proxy_config", c.args);
    ASSERT_TRUE(r.received);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
  }
  EXPECT_EQ(stored_file(file)[kEntry], R"({"mode":"none","url":""})");
  HostReply read = host.invoke("main", "google_proxy_config");
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.value, setting("none", ""));
}

TEST(ProxyCommands, UnreadableStoredSettingReadsAsTheDefault) {
  // Not JSON, a missing url and a url of the wrong type: each reads as the default rather than as
  // an error.
  for (std::string text : {std::string("not json"), std::string(R"({"mode":"custom"})"),
                           std::string(R"({"mode":"none","url":7})")}) {
    SCOPED_TRACE(text);
    TempDir dir;
    auto file = dir.path() / "credentials.json";
    std::ofstream(file) << Json{{kEntry, text}}.dump();
    HeadlessHost host({"--credentials", file.string()});
    ASSERT_TRUE(host.ready());
    HostReply read = host.invoke("main", "google_proxy_config");
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.value, setting("system", ""));
    // Reading neither repairs nor removes the entry.
    EXPECT_EQ(stored_file(file)[kEntry], text);
  }
}

}  // namespace
}  // namespace ardun::testing
