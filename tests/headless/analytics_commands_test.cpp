// The analytics commands through the headless host: consent read at start, changed by
// the front end, kept across starts.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/headless_host.hpp"

namespace ardun::testing {
namespace {

// Binary mode keeps the bytes as written, with no newline translation, because callers compare the
// whole file text. A file that can't be opened reads as an empty string, which then fails those
// comparisons.
std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::filesystem::path state_file(const HeadlessHost& host) {
  return host.roaming_base() / "com.korvanta.ardun" / "analytics-state.json";
}

// The first host covers the default, the withdrawal and its notices; a second host on the same
// directories then shows that the choice was stored and not just held in memory.
TEST(AnalyticsCommandsHost, ConsentStartsOnAndAWithdrawalReachesBothWindowsAndTheNextStart) {
  auto host = std::make_unique<HeadlessHost>();
  ASSERT_TRUE(host->ready());
  ASSERT_FALSE(host->host("create_window", {{"label", "quick-add"}, {"url", "index.html#quick-add"}}).error);

  // The status is asked from the second window, so the command isn't tied to main. Comparing
  // value_text rather than the parsed value pins the order of the members as well.
  HostReply status = host->invoke("quick-add", "analytics_status");
  ASSERT_TRUE(status.ok) << status.error;
  EXPECT_EQ(status.value_text,
            R"({"enabled":true,"available":true,"environment":"production","sender_ready":false,"sender_failed":false,)"
            R"("isolation_verified":false,"attempted":0,"processed":0,"recent_events":[],"audit":null})");
  // This text is kept for the last check, where consent given again must not bring back the same
  // state.
  const std::string first = read_text(state_file(*host));
  EXPECT_TRUE(first.starts_with(R"({"enabled":true,"epoch":")")) << first;

  // Recorded events with no sender are dropped without a word.
  HostReply tracked = host->invoke("main", "analytics_track", {{"name", "adx_view_opened"}, {"params", {{"view_name", "board"}}}});
  ASSERT_TRUE(tracked.ok) << tracked.error;
  EXPECT_TRUE(tracked.value.is_null());

  HostReply off = host->invoke("main", "analytics_set_enabled", {{"enabled", false}});
  ASSERT_TRUE(off.ok) << off.error;
  EXPECT_TRUE(off.value.is_null());
  // Each wait takes one event, so two waits with the same name collect the notice for main and
  // then the one for quick-add. A single notice would leave the second wait empty.
  auto to_main = host->wait_for_event("ardun://analytics-changed");
  auto to_quick_add = host->wait_for_event("ardun://analytics-changed");
  ASSERT_TRUE(to_main && to_quick_add);
  EXPECT_EQ(to_main->window, "main");
  EXPECT_EQ(to_quick_add->window, "quick-add");
  EXPECT_TRUE(to_main->payload.is_null());
  // Withdrawing does more than flip the flag: the epoch becomes null, so nothing links later
  // events to the earlier period.
  EXPECT_EQ(read_text(state_file(*host)),
            R"({"enabled":false,"epoch":null,"first_seen":false,"observed_version":null,"pending_update":null})");
  // The first host has to end before the second starts, so that the two never work on the same
  // state file at once.
  EXPECT_EQ(host->close_stdin_and_wait().status, 0);

  // Both base directories are passed on; with fresh ones this host would start with consent on and
  // the check below would fail.
  HeadlessHost again({"--roaming-base", host->roaming_base().string(), "--local-base", host->local_base().string()});
  status = again.invoke("main", "analytics_status");
  ASSERT_TRUE(status.ok) << status.error;
  EXPECT_EQ(status.value["enabled"], false);
  HostReply on = again.invoke("main", "analytics_set_enabled", {{"enabled", true}});
  ASSERT_TRUE(on.ok) << on.error;
  EXPECT_TRUE(again.invoke("main", "analytics_status").value["enabled"]);
  EXPECT_NE(read_text(state_file(again)), first);  // a new epoch
}

// Each row is sent to the same host, so a refused call must also leave that host able to answer
// the next one.
TEST(AnalyticsCommandsHost, ArgumentsAndRefusalsAnswerTheirTexts) {
  HeadlessHost host;
  struct Case {
    const char* cmd;
    Json args;
    const char* error;
  };
  // The rows go from missing keys and wrong types to refusals by the analytics rules.
  // adx_app_launch is a known event, but the front end may not report it, and a version such as
  // "1.0" is turned down even though the other parameters are filled in.
  const Case cases[] = {
      {"analytics_set_enabled", Json::object(), "command analytics_set_enabled missing required key enabled"},
      {"analytics_set_enabled", {{"enabled", "no"}},
       "invalid args `enabled` for command `analytics_set_enabled`: invalid type: string \"no\", expected a boolean"},
      {"analytics_track", {{"params", Json::object()}}, "command analytics_track missing required key name"},
      {"analytics_track", {{"name", "adx_view_opened"}}, "command analytics_track missing required key params"},
      {"analytics_track", {{"name", "adx_app_launch"}, {"params", {{"launch_mode", "interactive"}}}},
       "Analytics event requires a native business result"},
      {"analytics_track", {{"name", "adx_view_opened"}, {"params", "list"}}, "Analytics parameters must be an object"},
      {"analytics_track",
       {{"name", "adx_update_stage"},
        {"params", {{"target_version", "1.0"}, {"stage", "download"}, {"result", "started"}, {"error_code", "none"}}}},
       "Invalid analytics version"},
  };
  for (const Case& c : cases) {
    HostReply r = host.invoke("main", c.cmd, c.args);
    // A missing answer is told apart from a refusal: received must hold before ok and the error
    // text mean anything.
    ASSERT_TRUE(r.received) << c.cmd;
    EXPECT_FALSE(r.ok) << c.cmd;
    EXPECT_EQ(r.error, c.error) << c.cmd << " " << c.args.dump();
  }
  // The first two rows called analytics_set_enabled with bad arguments, so this shows that a
  // refused call leaves consent as it was.
  EXPECT_TRUE(host.invoke("main", "analytics_status").value["enabled"]);
}

// A state file that can't be read strictly counts as no consent. The repeated key is the damage
// here: both values say true, yet the host starts with false and replaces the file with a clean
// withdrawn state.
TEST(AnalyticsCommandsHost, ADamagedStateFileStartsWithConsentOff) {
  TempDir dir;
  const auto data = dir.path() / "roaming" / "com.korvanta.ardun";
  std::filesystem::create_directories(data);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the host starts and reads it.
  std::ofstream(data / "analytics-state.json") << R"({"enabled":true,"enabled":true})";
  HeadlessHost host({"--roaming-base", (dir.path() / "roaming").string(), "--local-base", (dir.path() / "local").string()});
  EXPECT_EQ(host.invoke("main", "analytics_status").value["enabled"], false);
  EXPECT_EQ(read_text(data / "analytics-state.json"),
            R"({"enabled":false,"epoch":null,"first_seen":false,"observed_version":null,"pending_update":null})");
}

}  // namespace
}  // namespace ardun::testing
