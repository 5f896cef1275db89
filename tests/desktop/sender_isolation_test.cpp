// The analytics sender on the real engine, its tag origin a loopback fake: its page proves
// that it cannot reach a command and loads the tag, while the same page in a window that
// carries our bridge finds the bridge and never loads remote code. The sender stays on its
// own page, opens no window, and clearing empties its profile.
#include <brotli/encode.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>

#include "analytics/analytics_page.hpp"
#include "analytics/analytics_service.hpp"
#include "analytics/analytics_state.hpp"
#include "analytics/event_pipeline.hpp"
#include "analytics/sender.hpp"
#include "core/app.hpp"
#include "fakes/fake_google.hpp"
#include "platform/headless/headless_platform.hpp"
#include "platform/headless/headless_shell.hpp"
#include "platform/linux/desktop/desktop_host.hpp"
#include "platform/linux/desktop/desktop_sender.hpp"
#include "shell/dispatcher.hpp"
#include "support/test_paths.hpp"
#include "xvfb_harness.hpp"

// The leak checker's suppressions for this binary are in desktop_smoke_test.cpp.

namespace ardun {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::linux_desktop::DesktopHost;
using platform::linux_desktop::DesktopSender;

// A stand-in for the tag library: it answers the client-id request, sends every event to
// its own origin's collection path and confirms it, and leaves something in the page's
// storage for the clearing to remove.
const char* const kFakeTag = R"JS((function () {
  var origin = new URL(document.currentScript.src).origin;
  var layer = window.dataLayer;
  try { localStorage.setItem('fake_tag_client', 'fake-client-1'); } catch (e) {}
  function handle(args) {
    if (args[0] === 'get' && typeof args[3] === 'function') args[3]('fake-client-1');
    if (args[0] === 'event' && args[2]) {
      var query = 'en=' + encodeURIComponent(args[1]);
      Object.keys(args[2]).forEach(function (key) {
        var value = args[2][key];
        if (typeof value !== 'function') query += '&' + encodeURIComponent(key) + '=' + encodeURIComponent(value);
      });
      var done = args[2].event_callback;
      fetch(origin + '/g/collect?' + query, { method: 'POST', mode: 'no-cors' }).then(function () { if (done) done(); });
    }
  }
  for (var i = 0; i < layer.length; i++) handle(layer[i]);
  var push = layer.push;
  layer.push = function (args) { var n = push.call(layer, args); handle(args); return n; };
})();
)JS";

// Serves the loop until `done` holds; false when `limit` passed first.
bool serve_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(5000);
  }
  return true;
}

void serve_for(std::chrono::milliseconds span) {
  const auto until = std::chrono::steady_clock::now() + span;
  (void)serve_until([&] { return std::chrono::steady_clock::now() > until; }, 60s);
}

// Runs `fn` on another thread, as the core's callers do, while this thread serves the loop.
template <class F>
auto off_loop(F fn) -> decltype(fn()) {
  auto result = std::async(std::launch::async, std::move(fn));
  EXPECT_TRUE(serve_until([&] { return result.wait_for(0s) == std::future_status::ready; }, 60s))
      << "a call off the loop did not finish within 60 seconds";
  return result.get();
}

int toplevels() {
  GList* all = gtk_window_list_toplevels();
  const int n = static_cast<int>(g_list_length(all));
  g_list_free(all);
  return n;
}

int toplevels_titled(const char* title) {
  int n = 0;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) n += g_strcmp0(gtk_window_get_title(GTK_WINDOW(l->data)), title) == 0;
  g_list_free(all);
  return n;
}

// One page as the desktop host's embedded assets hold it.
struct PackedPage {
  std::string path;
  std::string original;
  std::string data;
  EmbeddedAsset asset{};

  PackedPage(std::string path_text, std::string html) : path(std::move(path_text)), original(std::move(html)) {
    data.resize(BrotliEncoderMaxCompressedSize(original.size()) + 16);
    size_t n = data.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, original.size(),
                          reinterpret_cast<const uint8_t*>(original.data()), &n, reinterpret_cast<uint8_t*>(data.data()));
    data.resize(n);
    asset = {path, "text/html; charset=utf-8", reinterpret_cast<const unsigned char*>(data.data()), data.size(),
             original.size()};
  }
  PackedPage(const PackedPage&) = delete;
  PackedPage& operator=(const PackedPage&) = delete;
};

AnalyticsRecord read_record(AnalyticsService& service) {
  auto guard = service.state_lock.lock();
  return service.record;
}

TEST(DesktopSender, ProvesIsolationLoadsTheTagAndStaysOnItsPage) {
  if (!testing::has_display()) {
    if (!testing::have_program("xvfb-run")) GTEST_SKIP() << "no display and no xvfb-run";
    EXPECT_EQ(testing::run_under_xvfb("DesktopSender.ProvesIsolationLoadsTheTagAndStaysOnItsPage"), 0);
    return;
  }

  testing::TempDir dir;
  testing::FakeGoogle tag;
  testing::FakeReply script = testing::FakeReply::with_type(200, kFakeTag, "text/javascript");
  script.headers.emplace_back("Cache-Control", "max-age=3600");
  tag.script("GET", "/gtag/js", script);
  tag.script("POST", "/g/collect", testing::FakeReply::with_type(204, "", "text/plain"));
  const std::string away = tag.base_url() + "/away";
  const std::string popup = tag.base_url() + "/popup";
  for (const char* path : {"/away", "/popup"})
    tag.script("GET", path, testing::FakeReply::with_type(200, "<!doctype html><title>left</title>", "text/html"));

  platform::headless::RecordingOpener opener;
  auto created = DesktopHost::create(&opener, kAppIdentifier);
  ASSERT_TRUE(created.ok()) << created.error();
  DesktopHost& host = **created;
  DesktopSender sender("G-ARDUNTEST1");

  platform::headless::Folders folders(dir.path() / "roaming", dir.path() / "local");
  platform::headless::TestClock clock;
  platform::headless::HeadlessLoop exits;
  AppConfig config;
  config.analytics_measurement_id = "G-ARDUNTEST1";
  config.analytics_tag_origin = tag.base_url();
  config.analytics_collection_domain = "collect.test";
  config.site_base = "https://ardun.test";
  App app(platform::Platform{.folders = &folders, .clock = &clock, .opener = &opener, .events = &host,
                             .windows = &host, .loop = &exits, .sender = &sender},
          config, 2);
  AnalyticsService& service = manage_analytics_service(app);
  {
    auto guard = service.state_lock.lock();
    load_analytics_state(service.record, dir.path() / "roaming" / kAppIdentifier);  // first start: consent on
  }
  const std::string epoch = *read_record(service).epoch;
  sender.serve_scheme("adxmetrics", [&app](const std::string& path) { return serve_analytics_page(app, path); });

  // The sender: its page proves it has no bridge, loads the tag from the fake, reports
  // ready, and every event handed to it is confirmed by the tag.
  ASSERT_TRUE(off_loop([&] { return ensure_analytics_sender(app); }).ok());
  EXPECT_EQ(toplevels_titled("Ardun Analytics"), 1);
  EXPECT_TRUE(fs::is_directory(dir.path() / "local" / kAppIdentifier / "analytics-profiles" / epoch));
  ASSERT_TRUE(serve_until([&] { return read_record(service).sender_ready || read_record(service).sender_failed; }, 60s))
      << "the sender did not report within 60 seconds";
  AnalyticsRecord r = read_record(service);
  EXPECT_TRUE(r.isolation_verified) << "no adx-isolation-ok";
  EXPECT_FALSE(r.sender_failed);
  ASSERT_TRUE(r.sender_ready);
  auto loads = tag.requests_to("GET", "/gtag/js");
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0].query, "id=G-ARDUNTEST1");
  EXPECT_FALSE(loads[0].has_header("Referer"));

  track_analytics_event(app, std::nullopt, "adx_view_opened", Json{{"view_name", "list"}}, "main");
  auto all_confirmed = [&] {
    AnalyticsRecord now = read_record(service);
    return now.attempted > 0 && now.processed == now.attempted;
  };
  auto counts = [&] {
    AnalyticsRecord now = read_record(service);
    return std::to_string(now.processed) + " of " + std::to_string(now.attempted) + " confirmed, " +
           std::to_string(tag.requests_to("POST", "/g/collect").size()) + " sent";
  };
  ASSERT_TRUE(serve_until(all_confirmed, 30s)) << "the tag did not confirm every event within 30 seconds: " << counts();
  bool viewed = false;
  for (const auto& sent : tag.requests_to("POST", "/g/collect")) {
    viewed = viewed || sent.query.starts_with("en=adx_view_opened&");
    EXPECT_NE(sent.query.find("send_to=G-ARDUNTEST1"), std::string::npos) << sent.query;
  }
  EXPECT_TRUE(viewed);

  // Navigation elsewhere is cancelled and window requests are refused: the page stays, and
  // the next event still goes through it.
  const int windows = toplevels();
  ASSERT_TRUE(sender.evaluate("window.open('" + popup + "'); location.href = '" + away + "';").ok());
  ASSERT_TRUE(sender.evaluate("var a = document.createElement('a'); a.href = '" + popup +
                              "'; a.target = '_blank'; document.body.appendChild(a); a.click();")
                  .ok());
  serve_for(1500ms);
  track_analytics_event(app, std::nullopt, "adx_view_opened", Json{{"view_name", "calendar"}}, "main");
  EXPECT_TRUE(serve_until(all_confirmed, 30s)) << "the page was replaced: " << counts();
  EXPECT_TRUE(tag.requests_to("GET", "/away").empty());
  EXPECT_TRUE(tag.requests_to("GET", "/popup").empty());
  EXPECT_EQ(sender.current_uri(), "adxmetrics://localhost/index.html");
  EXPECT_EQ(toplevels_titled("Ardun Analytics"), 1);
  EXPECT_EQ(toplevels(), windows);

  // The same page in a window that has our bridge: it calls the command, is answered, and
  // never loads the tag.
  SchemeResponse page = serve_analytics_page(app, "/index.html");
  ASSERT_EQ(page.status, 200);
  PackedPage control("/sender.html", page.body);
  GeneratedContext context;
  context.product_name = "Ardun";
  context.identifier = kAppIdentifier;
  for (const auto& [name, value] : page.headers)
    if (name == "Content-Security-Policy") context.content_security_policy = value;
  ASSERT_FALSE(context.content_security_policy.empty());
  context.assets = std::span<const EmbeddedAsset>(&control.asset, 1);
  host.set_context(context);
  std::vector<std::string> callers;
  host.set_route([&](const std::string& window, const std::string& command, Json args,
                     platform::linux_desktop::BridgeReply reply, platform::linux_desktop::ChannelOpener) {
    callers.push_back(window + " " + command);
    commands::invoke_command(app, commands::Invocation{command, std::move(args), window, true}, std::move(reply));
  });
  ASSERT_TRUE(host.open_window(WindowConfig{"main", "sender.html", "Control", 200, 200, 0, 0}, false).ok());
  ASSERT_TRUE(serve_until([&] { return host.page_title("main").starts_with("adx-"); }, 60s))
      << "the control page did not report within 60 seconds";
  EXPECT_EQ(host.page_title("main"), "adx-isolation-failed");
  EXPECT_EQ(callers, (std::vector<std::string>{"main analytics_status"}));
  serve_for(500ms);
  EXPECT_EQ(tag.requests_to("GET", "/gtag/js").size(), 1u) << "the control page loaded the tag";
  EXPECT_FALSE(read_record(service).sender_failed) << "the control's title reached the sender's handler";

  // Clearing empties the sender's profile; destroying removes its window.
  auto before = off_loop([&] { return sender.stored_data(); });
  ASSERT_TRUE(before.ok()) << before.error();
  EXPECT_FALSE(before->empty()) << "the page left nothing to clear";
  ASSERT_TRUE(off_loop([&] { return sender.clear_data(); }).ok());
  auto after = off_loop([&] { return sender.stored_data(); });
  ASSERT_TRUE(after.ok()) << after.error();
  std::string left;
  for (const auto& entry : *after) left += entry + "\n";
  EXPECT_TRUE(after->empty()) << left;
  ASSERT_TRUE(off_loop([&] { return close_analytics_sender(app); }).ok());
  EXPECT_FALSE(sender.exists());
  EXPECT_EQ(toplevels_titled("Ardun Analytics"), 0);
  EXPECT_FALSE(sender.evaluate("1").ok());
  serve_for(200ms);
}

// A build without a measurement id refuses the sender; no window is made and nothing is
// served or sent.
TEST(DesktopSender, WithoutAMeasurementIdNothingIsMade) {
  testing::TempDir dir;
  DesktopSender sender("");
  platform::headless::Folders folders(dir.path() / "roaming", dir.path() / "local");
  platform::headless::TestClock clock;
  App app(platform::Platform{.folders = &folders, .clock = &clock, .sender = &sender}, AppConfig{}, 1);
  AnalyticsService& service = manage_analytics_service(app);
  {
    auto guard = service.state_lock.lock();
    load_analytics_state(service.record, dir.path() / "roaming" / kAppIdentifier);
    ASSERT_TRUE(service.record.enabled);
  }
  auto made = ensure_analytics_sender(app);
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error(), "Could not initialize analytics sender");
  EXPECT_FALSE(sender.exists());
  EXPECT_FALSE(sender.evaluate("1").ok());
  EXPECT_FALSE(fs::exists(dir.path() / "local" / kAppIdentifier / "analytics-profiles"));
}

}  // namespace
}  // namespace ardun
