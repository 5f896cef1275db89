/*
 * Follows the hidden sender window from its creation to delivery, and checks the page it loads.
 * The page talks back through its window title: it must first prove its isolation, then say it is
 * ready, and from then on it reports how many events it processed. Becoming ready sends the
 * lifecycle events and then the waiting queue, unless ready came too late. Titles count only for
 * the current epoch with consent on. The page itself is served from one path with a new nonce each
 * time.
 */
#include "analytics/sender.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "analytics/analytics_fixture.hpp"
#include "analytics/analytics_page.hpp"
#include "analytics/analytics_state.hpp"
#include "analytics/event_pipeline.hpp"

using namespace ardun;
using namespace std::chrono_literals;

namespace {

// Each test begins with a sender that was created but is not ready yet, so tracked events go into
// the pending queue.
class SenderTest : public ardun::testing::AnalyticsFixture {
 protected:
  void SetUp() override {
    load_analytics_state(record(), data_folder());
    // Kept as a copy, since the profile folder is compared with it later and a test may clear the
    // epoch in the record.
    epoch_ = *record().epoch;
    ASSERT_TRUE(ensure_analytics_sender(app_).ok());
  }
  // Plays the part of the page by calling the callback that was handed over when the sender was
  // created. That callback stands for the current epoch; a sender of another epoch has to be
  // imitated through handle_sender_title.
  void title(const std::string& t) { sender_.spec()->on_title(t); }
  void queue_views(int n) {
    for (int i = 0; i < n; ++i)
      track_analytics_event(app_, std::nullopt, "adx_view_opened", Json{{"view_name", "list"}}, "main");
  }
  std::chrono::steady_clock::time_point now() { return ardun::testing::process_clock().monotonic_now(); }
  std::string epoch_;
};

}  // namespace

TEST_F(SenderTest, IsBuiltHiddenWithoutBridgeInTheEpochsProfileAndOnlyOnce) {
  auto spec = sender_.spec();
  ASSERT_TRUE(spec);
  EXPECT_EQ(spec->label, "analytics-sender");
  EXPECT_EQ(spec->url, "adxmetrics://localhost/index.html");
  EXPECT_EQ(spec->title, "Ardun Analytics");
  EXPECT_EQ(spec->width, 1);
  EXPECT_EQ(spec->height, 1);
  EXPECT_FALSE(spec->visible || spec->focused || spec->bridge);
  EXPECT_TRUE(spec->skip_taskbar);
  // The folder is named after the epoch, so a new epoch gets a browser profile of its own and
  // shares no stored page data with an earlier one.
  EXPECT_EQ(spec->profile, local_folder() / "analytics-profiles" / epoch_);
  ASSERT_TRUE(record().sender_started_at);
  const auto started = *record().sender_started_at;
  EXPECT_TRUE(ensure_analytics_sender(app_).ok());
  // A second call must not restart the time from which a late ready is judged, nor create a second
  // window.
  EXPECT_EQ(record().sender_started_at, started);
  EXPECT_EQ(sender_.created(), 1);

  // Consent off or a failed sender: success, nothing made.
  (void)sender_.destroy();
  // The sender was destroyed first. Otherwise the unchanged creation count could be explained by
  // the window that already exists.
  record().sender_failed = true;
  EXPECT_TRUE(ensure_analytics_sender(app_).ok());
  record().sender_failed = false;
  record().enabled = false;
  EXPECT_TRUE(ensure_analytics_sender(app_).ok());
  EXPECT_EQ(sender_.created(), 1);
  record().enabled = true;
  // Consent is turned back on before the epoch is removed, because with consent off the call
  // returns success early and the error would not be reached.
  record().epoch.reset();
  EXPECT_EQ(ensure_analytics_sender(app_).error(), "Analytics consent is unavailable");
}

// The custom scheme and its https form are both accepted, and port, path and query do not matter.
// The host has to match as a whole: it is not enough that a longer host begins with it or that it
// appears in the path, and plain http is refused.
TEST_F(SenderTest, NavigationStaysOnTheAnalyticsPage) {
  const auto allowed = sender_.spec()->allow_navigation;
  for (const char* ok : {"adxmetrics://localhost/index.html", "https://adxmetrics.localhost/index.html",
                         "https://adxmetrics.localhost:8443/x?y"})
    EXPECT_TRUE(allowed(ok)) << ok;
  for (const char* bad : {"http://adxmetrics.localhost/index.html", "https://example.com/", "https://adxmetrics.localhost.evil.test/",
                          "https://evil.test/adxmetrics.localhost", "https://user@evil.test/", "javascript:alert(1)",
                          "file:///etc/passwd", "about:blank", ""})
    EXPECT_FALSE(allowed(bad)) << bad;
}

TEST_F(SenderTest, ReadyCountsOnlyAfterTheIsolationProofAndDeliversTheQueueAfterTheLifecycleEvents) {
  queue_views(2);
  ASSERT_EQ(record().pending_events.size(), 2u);
  // Ready without the isolation proof is ignored, not remembered: the page has to send it again
  // after the proof, as it does below.
  title("adx-ready");
  EXPECT_FALSE(record().sender_ready);
  title("adx-isolation-ok");
  EXPECT_TRUE(record().isolation_verified);
  // Forgets earlier notifications, so the single one counted at the end must come from becoming
  // ready.
  events_.clear();
  title("adx-ready");
  EXPECT_TRUE(record().sender_ready);
  EXPECT_FALSE(record().sender_started_at);
  EXPECT_TRUE(record().pending_events.empty());
  // The lifecycle events overtake the two views that were queued before them.
  EXPECT_EQ(delivered_names(), (std::vector<std::string>{"adx_first_seen", "adx_app_launch", "adx_version_observed",
                                                         "adx_view_opened", "adx_view_opened"}));
  ASSERT_EQ(events_.events().size(), 1u);
  EXPECT_EQ(events_.events()[0].window, "main");
  EXPECT_EQ(events_.events()[0].name, "ardun://analytics-changed");
}

TEST_F(SenderTest, ALateReadyDropsTheQueueButStillRunsTheLifecycleEvents) {
  queue_views(3);
  // Both flags are set by hand so that their reset can be seen. They mark events as already
  // reported, and once the queue is dropped that would no longer be true, so they are cleared to
  // let those events be sent again.
  record().app_active_sent = record().workspace_ready_sent = true;
  // Moves the start mark 12 seconds into the past, which is beyond the time allowed for becoming
  // ready. The clock itself is left alone.
  record().sender_started_at = now() - 12s;
  title("adx-isolation-ok");
  title("adx-ready");
  EXPECT_TRUE(record().sender_ready);
  EXPECT_FALSE(record().app_active_sent || record().workspace_ready_sent);
  EXPECT_EQ(delivered_names(), (std::vector<std::string>{"adx_first_seen", "adx_app_launch", "adx_version_observed"}));
}

TEST_F(SenderTest, FailureTitlesStopTheSenderAndOtherEpochsTitlesAreIgnored) {
  for (const char* failure : {"adx-isolation-failed", "adx-load-failed"}) {
    // Reset for each round, or the second title would find the sender already failed and the check
    // would prove nothing.
    record().sender_failed = false;
    queue_views(1);
    title(failure);
    EXPECT_TRUE(record().sender_failed) << failure;
    EXPECT_TRUE(record().pending_events.empty()) << failure;
  }
  record().sender_failed = false;
  title("adx-isolation-ok");
  title("adx-ready");
  record().processed = 0;
  // A sender made under another epoch.
  handle_sender_title(app_, "OLDaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "adx-processed-5");
  // A late failure from an earlier sender must not stop the current one, just as its count must
  // not replace the current count.
  handle_sender_title(app_, "OLDaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "adx-load-failed");
  EXPECT_EQ(record().processed, 0u);
  EXPECT_FALSE(record().sender_failed);
  record().enabled = false;  // consent off: no epoch to match
  title("adx-processed-5");
  EXPECT_EQ(record().processed, 0u);
}

// The largest accepted count is 18446744073709551615, the top of an unsigned 64-bit integer; one
// more overflows and gives no count. A single leading plus is allowed, but a minus, a space, a
// trailing letter or a missing digit spoils the whole title, and the prefix is case sensitive.
TEST_F(SenderTest, ProcessedCountsAreUnsigned64BitDecimals) {
  struct Case {
    const char* title;
    std::optional<std::uint64_t> count;
  };
  const Case cases[] = {
      {"adx-processed-17", 17},
      {"adx-processed-+17", 17},
      {"adx-processed-0", 0},
      {"adx-processed-18446744073709551615", 18446744073709551615ull},
      {"adx-processed-18446744073709551616", std::nullopt},
      {"adx-processed-", std::nullopt},
      {"adx-processed-+", std::nullopt},
      {"adx-processed--1", std::nullopt},
      {"adx-processed-1a", std::nullopt},
      {"adx-processed- 1", std::nullopt},
      {"ADX-PROCESSED-1", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(processed_count_of(c.title), c.count) << c.title;
    // 99 appears in no row, so an ignored title is recognised by the 99 it leaves behind, and a
    // reported 0 can be told from no report. The count replaces the old value: 17 gives 17, not
    // 116.
    record().processed = 99;
    title(c.title);
    EXPECT_EQ(record().processed, c.count.value_or(99)) << c.title;
  }
}

TEST_F(SenderTest, ThePageCarriesAFreshNonceInItsTagAndPolicy) {
  SchemeResponse first = serve_analytics_page(app_, "/index.html");
  // A query after the path is allowed and does not change the answer.
  SchemeResponse second = serve_analytics_page(app_, "/index.html?v=1");
  ASSERT_EQ(first.status, 200);
  ASSERT_EQ(second.status, 200);
  std::smatch m1, m2;
  // The match results point into the response bodies, so both responses have to outlive them. The
  // nonce is copied into its own string before it is used.
  const std::regex nonce_re("<script nonce=\"([A-Za-z0-9]{32})\">");
  ASSERT_TRUE(std::regex_search(first.body, m1, nonce_re));
  ASSERT_TRUE(std::regex_search(second.body, m2, nonce_re));
  EXPECT_NE(m1[1].str(), m2[1].str());
  const std::string nonce = m1[1].str();
  ASSERT_EQ(first.headers.size(), 4u);
  EXPECT_EQ(first.headers[0], (std::pair<std::string, std::string>{"Content-Type", "text/html; charset=utf-8"}));
  EXPECT_EQ(first.headers[1], (std::pair<std::string, std::string>{"Cache-Control", "no-store"}));
  EXPECT_EQ(first.headers[2], (std::pair<std::string, std::string>{"Referrer-Policy", "no-referrer"}));
  EXPECT_EQ(first.headers[3].first, "Content-Security-Policy");
  // The policy is compared as a whole, with the nonce taken from the script tag. The browser runs
  // an inline script under such a policy only if the two nonces agree, so a mismatch would leave
  // the page silent.
  EXPECT_EQ(first.headers[3].second,
            "default-src 'none'; script-src 'nonce-" + nonce +
                "' https://www.googletagmanager.com; connect-src https://www.googletagmanager.com "
                "https://*.google-analytics.com; img-src https://*.google-analytics.com; base-uri 'none'; "
                "form-action 'none'; frame-src 'none'; object-src 'none'");
  EXPECT_TRUE(first.body.starts_with(
      "<!doctype html><html><head><meta charset=\"utf-8\"><title>Ardun Analytics</title><script nonce=\"" + nonce +
      "\">"));
  EXPECT_TRUE(first.body.ends_with("</script></head><body></body></html>"));
  EXPECT_NE(first.body.find(R"(var config = {"measurement_id":"","test":false};)"), std::string::npos);
  // No marker with this prefix may survive in the served text; each one has to be replaced while
  // the page is built.
  EXPECT_EQ(first.body.find("__ARDUN_"), std::string::npos);
}

// Apart from a query, the path must match exactly, including its case, with no extra slash at
// either end. Refusals carry no headers and no body.
TEST_F(SenderTest, AnythingElseIsRefusedWithAnEmptyAnswer) {
  for (const char* path : {"/", "/index.htm", "/index.html/", "/Index.html", "/assets/app.js", "//index.html"}) {
    SchemeResponse r = serve_analytics_page(app_, path);
    EXPECT_EQ(r.status, 403) << path;
    EXPECT_TRUE(r.headers.empty() && r.body.empty()) << path;
  }
  // The same path that is served with consent on is refused once consent is off.
  record().enabled = false;
  SchemeResponse r = serve_analytics_page(app_, "/index.html");
  EXPECT_EQ(r.status, 403);
  EXPECT_TRUE(r.headers.empty() && r.body.empty());
}
