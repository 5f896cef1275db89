// The analytics sender stand-in and the activity tracker through the headless host.
#include <gtest/gtest.h>

#include <thread>

#include "support/headless_host.hpp"

namespace ardun::testing {
namespace {

// The tracker makes the sender right after start-up; wait for it, bounded.
Json wait_for_sender(HeadlessHost& host) {
  // At most 200 polls with 10 ms between them, so about two seconds plus the time of the calls. A
  // null value means that there is no sender yet.
  for (int i = 0; i < 200; ++i) {
    HostAnswer a = host.host("sender");
    EXPECT_TRUE(a.received && !a.error);
    if (!a.value.is_null()) return a.value;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // This records a failure without ending the test, and the caller gets a null value in place of
  // the sender.
  ADD_FAILURE() << "no sender";
  return Json();
}

// Names of the events posted to the sender page, in order.
std::vector<std::string> delivered(HeadlessHost& host) {
  // With no sender the list is empty, so an empty result doesn't tell a missing sender from one
  // that was sent nothing.
  std::vector<std::string> names;
  HostAnswer a = host.host("sender");
  if (a.value.is_null()) return names;
  const std::string prefix = "window.__ardunDeliver && window.__ardunDeliver(";
  // Other scripts run in the page are skipped. For a delivery, the prefix and the last two
  // characters, which close the call, are cut off, and what remains is the event's JSON.
  for (const Json& s : a.value["scripts"]) {
    const std::string text = s.get<std::string>();
    if (!text.starts_with(prefix)) continue;
    names.push_back(Json::parse(text.substr(prefix.size(), text.size() - prefix.size() - 2))["name"]);
  }
  return names;
}

// The epoch is the last part of the profile path: ".../analytics-profiles/abc" gives "abc".
// Without a slash, rfind returns npos, adding 1 wraps to 0, and the whole string comes back.
std::string epoch_of(const Json& sender) {
  const std::string profile = sender["profile"];
  return profile.substr(profile.rfind('/') + 1);
}

// The page reports its progress through its title, so the tests set the titles themselves.
// Isolation is confirmed first and readiness second; once this is done, queued events are
// delivered.
void make_ready(HeadlessHost& host) {
  wait_for_sender(host);
  ASSERT_FALSE(host.host("sender_title", {{"title", "adx-isolation-ok"}}).error);
  ASSERT_FALSE(host.host("sender_title", {{"title", "adx-ready"}}).error);
}

TEST(AnalyticsSenderHost, TheSenderIsHiddenIsolatedAndInTheEpochsProfile) {
  HeadlessHost host;
  Json sender = wait_for_sender(host);
  EXPECT_EQ(sender["url"], "adxmetrics://localhost/index.html");
  EXPECT_EQ(sender["title"], "Ardun Analytics");
  EXPECT_EQ(sender["width"], 1);
  EXPECT_EQ(sender["height"], 1);
  EXPECT_EQ(sender["visible"], false);
  EXPECT_EQ(sender["focused"], false);
  EXPECT_EQ(sender["skip_taskbar"], true);
  EXPECT_EQ(sender["bridge"], false);
  EXPECT_EQ(sender["cleared"], 0);
  // The epoch is read from the profile path and then used to rebuild the whole path, which ties
  // the profile to the host's local base directory.
  const std::string epoch = epoch_of(sender);
  EXPECT_EQ(epoch.size(), 32u);
  EXPECT_EQ(sender["profile"], (host.local_base() / "com.korvanta.ardun" / "analytics-profiles" / epoch).string());

  struct Nav {
    const char* url;
    bool allowed;
  };
  // The page may be reached by its own scheme or by the https form of the same address. Plain http
  // to that host is refused, and so is the outside script host, even though the page's body names
  // it.
  for (const Nav& n : {Nav{"adxmetrics://localhost/index.html", true}, Nav{"https://adxmetrics.localhost/index.html", true},
                       Nav{"http://adxmetrics.localhost/index.html", false}, Nav{"https://gtag.test/gtag/js", false}}) {
    HostAnswer a = host.host("sender_navigate", {{"url", n.url}});
    EXPECT_EQ(a.value, n.allowed) << n.url;
  }

  // The query is ignored when the page is looked up, so "?x=1" still gets the index page.
  HostAnswer page = host.host("scheme", {{"url", "adxmetrics://localhost/index.html?x=1"}});
  ASSERT_TRUE(page.received && !page.error);
  EXPECT_EQ(page.value["status"], 200);
  const std::string body = page.value["body"];
  EXPECT_NE(body.find(R"({"measurement_id":"G-ARDUNTEST1","test":false})"), std::string::npos);
  EXPECT_NE(body.find(R"("https://gtag.test")"), std::string::npos);
  // Headers are pairs of name and value, so [3][1] is the value of the fourth one. Adding or
  // moving a header ahead of it breaks this check.
  EXPECT_NE(page.value["headers"][3][1].get<std::string>().find("img-src https://*.collect.test;"), std::string::npos);
  HostAnswer other = host.host("scheme", {{"url", "adxmetrics://localhost/other.html"}});
  EXPECT_EQ(other.value, (Json{{"status", 403}, {"headers", Json::array()}, {"body", ""}}));
}

TEST(AnalyticsSenderHost, ReadyDeliversLifecycleEventsAndAWithdrawalDestroysTheSender) {
  HeadlessHost host;
  // Queued only once the sender has been started; before that an event is dropped.
  wait_for_sender(host);
  // The sender exists but isn't ready, so this event waits in the queue. It comes out last, behind
  // the three lifecycle events, which shows that the order is kept.
  ASSERT_TRUE(host.invoke("main", "analytics_track", {{"name", "adx_view_opened"}, {"params", {{"view_name", "list"}}}}).ok);
  make_ready(host);
  EXPECT_EQ(delivered(host), (std::vector<std::string>{"adx_first_seen", "adx_app_launch", "adx_version_observed",
                                                       "adx_view_opened"}));
  auto changed = host.wait_for_event("ardun://analytics-changed");
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->window, "main");
  HostReply status = host.invoke("main", "analytics_status");
  EXPECT_EQ(status.value["sender_ready"], true);
  EXPECT_EQ(status.value["isolation_verified"], true);
  EXPECT_EQ(status.value["attempted"], 4);

  // The number in the title is taken over as the processed count, here matching the four events
  // attempted.
  ASSERT_FALSE(host.host("sender_title", {{"title", "adx-processed-4"}}).error);
  EXPECT_EQ(host.invoke("main", "analytics_status").value["processed"], 4);

  // Withdrawal removes the sender itself, so asking for it right afterwards gives null without any
  // waiting.
  ASSERT_TRUE(host.invoke("main", "analytics_set_enabled", {{"enabled", false}}).ok);
  EXPECT_TRUE(host.host("sender").value.is_null());

  // A sender that cannot be made is answered; consent stays given.
  ASSERT_FALSE(host.host("sender_fail", {{"op", "create"}}).error);
  // The error concerns the sender only. The consent was stored before the sender failed, which is
  // why the next status still says enabled.
  HostReply on = host.invoke("main", "analytics_set_enabled", {{"enabled", true}});
  EXPECT_EQ(on.error, "Could not initialize analytics sender");
  EXPECT_EQ(host.invoke("main", "analytics_status").value["enabled"], true);
  // Closing that fails keeps the withdrawal's answer apart.
  ASSERT_TRUE(host.invoke("main", "analytics_set_enabled", {{"enabled", false}}).ok);
  // The planted creation failure applied to one attempt, so this call succeeds and gives the last
  // step a sender whose closing can fail.
  ASSERT_TRUE(host.invoke("main", "analytics_set_enabled", {{"enabled", true}}).ok);
  wait_for_sender(host);
  ASSERT_FALSE(host.host("sender_fail", {{"op", "destroy"}}).error);
  EXPECT_EQ(host.invoke("main", "analytics_set_enabled", {{"enabled", false}}).error, "Could not close analytics sender");
}

// Time moves only through advance_clock, so the thresholds are tested without real waiting.
TEST(AnalyticsSenderHost, TicksActivateAfterTenSecondsInFrontAndInteractionsOnlyFromAVisibleWindow) {
  HeadlessHost host;
  make_ready(host);
  ASSERT_FALSE(host.host("foreground", {{"window", "main"}}).error);
  // Ten steps of one second still leave the count at 0, and the eleventh brings it to 1. Stepping
  // by single seconds pins the exact tick on which the activation is recorded.
  for (int i = 1; i <= 10; ++i) ASSERT_FALSE(host.host("advance_clock", {{"ms", 1000}}).error);
  auto names = delivered(host);
  EXPECT_EQ(std::count(names.begin(), names.end(), "adx_app_active"), 0);
  ASSERT_FALSE(host.host("advance_clock", {{"ms", 1000}}).error);
  names = delivered(host);
  EXPECT_EQ(std::count(names.begin(), names.end(), "adx_app_active"), 1);
  EXPECT_EQ(names.back(), "adx_active_time");

  // quick-add minimised: its interaction changes nothing; in front, it records at once.
  ASSERT_FALSE(host.host("create_window", {{"label", "quick-add"}, {"url", "index.html#quick-add"}}).error);
  ASSERT_FALSE(host.host("foreground", {{"window", "quick-add"}}).error);
  // 1801000 ms is 30 minutes and one second, passed in a single step. The session notice goes to
  // main although quick-add is the window in front.
  ASSERT_FALSE(host.host("advance_clock", {{"ms", 1801000}}).error);  // a new session
  auto session = host.wait_for_event("ardun://analytics-session");
  ASSERT_TRUE(session);
  EXPECT_EQ(session->window, "main");
  // The count is taken after the new session has begun, so events from the clock step aren't
  // mistaken for an effect of the interaction.
  const std::size_t before = delivered(host).size();
  ASSERT_FALSE(host.host("minimize", {{"window", "quick-add"}}).error);
  ASSERT_TRUE(host.invoke("quick-add", "analytics_interaction", {{"language", "zh"}}).ok);
  EXPECT_EQ(delivered(host).size(), before);
  // Closing and creating the window again replaces the minimised one with a visible one under the
  // same label, so the same call now counts.
  ASSERT_FALSE(host.host("close_window", {{"label", "quick-add"}}).error);
  ASSERT_FALSE(host.host("create_window", {{"label", "quick-add"}, {"url", "index.html#quick-add"}}).error);
  ASSERT_TRUE(host.invoke("quick-add", "analytics_interaction", {{"language", "zh"}}).ok);
  // The raw script is read because delivered() returns names only, and the reason, surface and
  // language are parameters of the event.
  HostAnswer sender = host.host("sender");
  const std::string last = sender.value["scripts"].back();
  EXPECT_NE(last.find(R"("activation_reason":"interaction")"), std::string::npos) << last;
  EXPECT_NE(last.find(R"("surface":"quick_add")"), std::string::npos);
  EXPECT_NE(last.find(R"("ui_language":"zh")"), std::string::npos);
}

}  // namespace
}  // namespace ardun::testing
