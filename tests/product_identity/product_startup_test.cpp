// The start-up activity report and the start-up restore of the maker session.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

#include "product_identity/product_account_restore.hpp"
#include "product_identity/product_fixture.hpp"
#include "product_identity/product_session_refresh.hpp"
#include "product_identity/product_startup_activity.hpp"

using namespace ardun;
using namespace ardun::testing;
using std::chrono::milliseconds;

namespace {

// The fixture pins the clock to this second, so marker ages and expiry times in the tests are
// exact offsets from it.
constexpr std::int64_t kNow = 1900000000;
const ProductUser kUser{"u-1", "google", "sub-1", std::string("ada@example.com"), true};

// Sets up the app, the pinned clock and the fake service for both the activity report and the
// restore. The clock is pinned first, and access tokens from the fake then last 900 seconds from
// that time.
struct StartupFixture : ProductFixture {
  StartupFixture() {
    pin_time(kNow);
    service.set_access_expires_at(utc_text(kNow + 900));
  }
  // A verified session in memory whose access token the fake accepts.
  void verified() {
    // The user, the token "at-live" and the session at the fake have to match the arguments that
    // report() passes, or the report would be refused as stale or by the service.
    state->user = kUser;
    state->access_token = "at-live";
    service.add_session("rt-live", {"sess-1", Json::parse(to_json_text(product_user_json(kUser))),
                                    utc_text(kNow + 86400), "at-live"});
  }
  // The generation stands for the one the caller saw when its session was verified. Zero fits a
  // fresh fixture; another value plays a report that was overtaken by an account change.
  std::optional<StartupActivityOutcome> report(std::uint64_t generation = 0) {
    return report_startup_activity(*app, address(), "u-1", "sub-1", "at-live", generation);
  }
  // The file name is a key made from address, user and Google account, so each combination has its
  // own marker. It must be built with the same ids as report().
  std::filesystem::path marker() const {
    return data_folder() / "startup-activity" / (startup_activity_key(address(), "u-1", "sub-1") + ".startup-success");
  }
  void write_marker(const std::string& text) {
    std::filesystem::create_directories(marker().parent_path());
    // Binary mode keeps the bytes as given; text mode would turn a line feed into two bytes on
    // Windows and change the length that the reader sees.
    std::ofstream(marker(), std::ios::binary) << text;
  }
  std::size_t activity_requests() { return service.server().requests_to("POST", "/v1/activity/startup").size(); }
  // A stored session for the signed-in Google account.
  void store_session(bool quarantined = false) {
    // Fills both sides of a stored session: the entry in the credential store and the matching
    // refresh token at the fake. The access token is empty there, so a restore has to refresh
    // before it can do anything else. A quarantined entry is one whose last refresh had an
    // uncertain result.
    StoredRefresh r{kUser, "sess-1", "rt-1", utc_text(kNow + 86400), quarantined};
    ASSERT_TRUE(save_stored_refresh(*app, address(), "sub-1", r).ok());
    service.add_session("rt-1", {"sess-1", Json::parse(to_json_text(product_user_json(kUser))),
                                 utc_text(kNow + 86400), ""});
  }
  Result<OrderedJson> restore() { return restore_product_account(*app); }
  std::vector<std::string> states() {
    std::vector<std::string> out;
    for (const auto& e : events.events()) out.push_back(e.payload["state"].get<std::string>());
    return out;
  }
};

}  // namespace

TEST(StartupActivity, ReportsOnceAndWritesTheMarker) {
  StartupFixture f;
  f.verified();
  auto r = f.report();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->outcome, "Recorded");
  EXPECT_EQ(r->code, "OK");
  auto sent = f.service.server().requests_to("POST", "/v1/activity/startup");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer at-live");
  EXPECT_EQ(sent[0].body, "{}");
  std::ifstream in(f.marker(), std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, std::to_string(kNow) + "\n");
  for (const auto& entry : std::filesystem::directory_iterator(f.marker().parent_path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".tmp"));

  // Once per run, whatever the marker says.
  f.app->runtime().wait_idle();  // the log's prune, which a second line would skip behind
  // With the marker gone, the Skipped below can only come from the memory of this run.
  std::filesystem::remove(f.marker());
  auto again = f.report();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->outcome, "Skipped");
  EXPECT_EQ(f.activity_requests(), 1u);
  auto logged = f.diagnostic("product_activity");
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0], (Json{{"trigger", "startup"}, {"outcome", "Recorded"}, {"code", "OK"}}));
  EXPECT_EQ(logged[1], (Json{{"trigger", "startup"}, {"outcome", "Skipped"}, {"code", "OK"}}));
}

// The marker holds the second of the last successful report and suppresses a new one for an hour.
// At an age of 3599 seconds it still counts; at 3600 the report is sent again.
TEST(StartupActivity, TheMarkerCountsOnlyWhenRecentAndReadable) {
  struct Case {
    // Blanks and a plus sign around the number are accepted. The row with padding has 23 blanks
    // and 10 digits, 33 bytes in all, and is refused for its length although the time is current.
    // The last two rows are the smallest 64-bit value, whose age would overflow, and a number too
    // large for 64 bits; both lead to a new report.
    std::string marker;
    bool skipped;
  } cases[] = {
      {std::to_string(kNow - 3599) + "\n", true},
      {std::to_string(kNow - 3600) + "\n", false},
      {" +" + std::to_string(kNow - 10) + " \n", true},
      {std::to_string(kNow + 100000) + "\n", true},  // a future time counts as recent
      {std::string(33 - std::to_string(kNow).size(), ' ') + std::to_string(kNow), false},
      {"123a", false},
      {"", false},
      {"-9223372036854775808", false},
      {"99999999999999999999", false},
  };
  for (const auto& c : cases) {
    StartupFixture f;
    f.verified();
    f.write_marker(c.marker);
    auto r = f.report();
    ASSERT_TRUE(r) << c.marker;
    EXPECT_EQ(r->outcome, c.skipped ? "Skipped" : "Recorded") << c.marker;
    EXPECT_EQ(f.activity_requests(), c.skipped ? 0u : 1u) << c.marker;
  }
}

// Both 401 codes become SESSION_INVALID, while other error replies become REQUEST_FAILED. A
// success reply counts only if "recorded" is the boolean true: false, a missing key and the string
// "true" are all invalid.
TEST(StartupActivity, RepliesMapToTheirCodes) {
  FakeReply reset;
  reset.close_without_reply = true;
  struct Case {
    FakeReply reply;
    const char* code;
  } cases[] = {
      {FakeProductService::error(401, "SESSION_EXPIRED"), "SESSION_INVALID"},
      {FakeProductService::error(401, "SESSION_INVALID"), "SESSION_INVALID"},
      {FakeProductService::error(429, "RATE_LIMITED"), "REQUEST_FAILED"},
      {reset, "NETWORK_UNAVAILABLE"},
      {FakeProductService::ok(Json{{"recorded", false}}), "RESPONSE_INVALID"},
      {FakeProductService::ok(Json::object()), "RESPONSE_INVALID"},
      {FakeProductService::ok(Json{{"recorded", "true"}}), "RESPONSE_INVALID"},
  };
  for (const auto& c : cases) {
    StartupFixture f;
    f.verified();
    f.service.server().script("POST", "/v1/activity/startup", c.reply);
    auto r = f.report();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->outcome, "Failed") << c.code;
    EXPECT_EQ(r->code, c.code);
    EXPECT_FALSE(std::filesystem::exists(f.marker()));
    // The failed attempt has used up this run's one report, although no marker was written; a
    // later run would be free to try again.
    EXPECT_EQ(f.report()->outcome, "Skipped");  // no second attempt in this run
    EXPECT_EQ(f.activity_requests(), 1u);
  }
}

TEST(StartupActivity, AStaleSessionEndsSilentlyAndAnUnwritableMarkerIsReported) {
  {
    StartupFixture f;
    f.verified();
    // The state is still at generation 0, so a report for generation 1 belongs to another session.
    // It gives no outcome at all, which differs from Skipped: nothing is logged.
    EXPECT_FALSE(f.report(1));
    f.state->signed_out = true;
    EXPECT_FALSE(f.report(0));
    EXPECT_EQ(f.service.server().request_count(), 0u);
    EXPECT_TRUE(f.diagnostic("product_activity").empty());
  }
  {
    StartupFixture f;
    f.verified();
    std::filesystem::create_directories(f.data_folder());
    // A file where the folder should be makes the marker impossible to write. The service has
    // already recorded the start by then, so the outcome is a success without a marker and not a
    // failure.
    std::ofstream(f.data_folder() / "startup-activity") << "a file";
    auto r = f.report();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->outcome, "RecordedWithoutMarker");
    EXPECT_EQ(r->code, "OK");
  }
}

// Runs one restore per row and compares the returned status, the events, the log and the number of
// requests. A row with no request was decided from local state alone.
TEST(StartupRestore, OutcomesTable) {
  FakeReply no_store = FakeProductService::ok(nullptr);
  // Removes the last header of the reply, and the row that uses it depends on that being the
  // no-store one. If the fake adds another header after it, this line takes away the wrong one.
  no_store.headers.pop_back();
  struct Case {
    const char* name;
    bool google;
    std::function<void(StartupFixture&)> setup;
    const char* state;
    const char* code;  // error_code, and null for success
    // The logged code is coarser than the one shown to the user: SESSION_EXPIRED is logged as
    // SESSION_INVALID, and RESPONSE_INVALID as RESTORE_FAILED. Null means that nothing is logged.
    const char* diagnostic;
    bool reauth;
    // The restored row needs two, the refresh and then the start-up activity report.
    std::size_t requests;
  } cases[] = {
      {"no Google account", false, [](StartupFixture&) {}, "not_connected", "GOOGLE_ACCOUNT_NOT_CONNECTED",
       "GOOGLE_ACCOUNT_NOT_CONNECTED", false, 0},
      {"signed out earlier", true,
       [](StartupFixture& f) {
         f.store_session();
         ASSERT_TRUE(mark_product_signed_out(*f.app, f.address(), "sub-1").ok());
       },
       "not_connected", "PRODUCT_NOT_CONNECTED", "PRODUCT_NOT_CONNECTED", false, 0},
      {"session expired at the service", true,
       [](StartupFixture& f) {
         f.store_session();
         f.service.server().script("POST", "/v1/sessions/refresh", FakeProductService::error(401, "SESSION_EXPIRED"));
       },
       "verification_failed", "SESSION_EXPIRED", "SESSION_INVALID", true, 1},
      {"reply without no-store", true,
       [&](StartupFixture& f) {
         f.store_session();
         f.service.server().script("POST", "/v1/sessions/refresh", no_store);
       },
       "unknown", "RESPONSE_INVALID", "RESTORE_FAILED", true, 1},
      {"quarantined", true, [](StartupFixture& f) { f.store_session(true); }, "unknown", "REFRESH_RESULT_UNCERTAIN",
       "REFRESH_RESULT_UNCERTAIN", true, 0},
      {"restored", true, [](StartupFixture& f) { f.store_session(); }, "verified", nullptr, nullptr, false, 2},
  };
  for (const auto& c : cases) {
    StartupFixture f;
    if (c.google) f.sign_in_google();
    c.setup(f);
    auto r = f.restore();
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    // The activity report runs in the background after the restore returns; without this wait the
    // second request might not be counted yet.
    f.app->runtime().wait_idle();
    EXPECT_EQ((*r)["state"], c.state) << c.name;
    EXPECT_EQ((*r)["error_code"], c.code ? OrderedJson(c.code) : OrderedJson(nullptr)) << c.name;
    EXPECT_EQ((*r)["requires_reauthentication"], c.reauth) << c.name;
    // Loading; then the failure or verified status, and the final snapshot (the
    // not-connected outcomes change the status without an event of their own).
    std::vector<std::string> expected = {"loading", c.state};
    if (std::string(c.state) != "not_connected") expected.push_back(c.state);
    EXPECT_EQ(f.states(), expected) << c.name;
    auto logged = f.diagnostic("product_account_restore");
    if (c.diagnostic) {
      ASSERT_EQ(logged.size(), 1u) << c.name;
      EXPECT_EQ(logged[0], (Json{{"outcome", "failed"}, {"code", c.diagnostic}})) << c.name;
    } else {
      EXPECT_TRUE(logged.empty()) << c.name;
      EXPECT_EQ(f.service.activity_count(), 1u) << c.name;
      EXPECT_EQ((*r)["user"]["user_id"], "u-1");
    }
    EXPECT_EQ(f.service.server().request_count(), c.requests) << c.name;
  }
}

TEST(StartupRestore, SkipsWhileARetryIsPendingOrANewerAttemptFinished) {
  for (bool pending : {true, false}) {
    StartupFixture f;
    f.sign_in_google();
    f.store_session();
    {
      if (pending) {
        // A retry time 30 seconds ahead blocks the restore by itself; the other round instead sets
        // an attempt time later than the start of this restore, as if another one had just
        // finished. Neither may emit even the loading event.
        f.state->next_retry_at = f.clock.monotonic_now() + std::chrono::seconds(30);
      } else {
        f.state->last_attempt_at = f.clock.monotonic_now() + std::chrono::seconds(1);
      }
    }
    auto r = f.restore();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ((*r)["state"], "not_connected");
    EXPECT_EQ(f.service.server().request_count(), 0u);
    EXPECT_TRUE(f.events.events().empty());
  }
  // A retry time past the clock's range (a huge Retry-After) also skips, unsent.
  StartupFixture f;
  f.sign_in_google();
  f.store_session();
  // The largest time point leaves no room for arithmetic, so the check has to compare it with the
  // present and not add to it.
  f.state->next_retry_at = std::chrono::steady_clock::time_point::max();
  ASSERT_TRUE(f.restore().ok());
  EXPECT_EQ(f.service.server().request_count(), 0u);
}

TEST(StartupRestore, NeverWaitsForTheGoogleAccessLock) {
  StartupFixture f;
  f.sign_in_google();
  f.store_session();
  std::promise<void> held, release;
  std::thread holder([&] {
    auto guard = lock_google_access(*f.google);
    // The promise makes sure that the lock is really held before the restore starts. It is
    // released only after the restore returns, so a restore that waited for it would hang this
    // test instead of failing it.
    held.set_value();
    release.get_future().wait();
  });
  held.get_future().wait();
  auto r = f.restore();
  release.set_value();
  holder.join();
  f.app->runtime().wait_idle();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)["state"], "verified");
}

TEST(StartupRestore, AFailureAfterAnAccountSwitchIsLoggedButChangesNothing) {
  StartupFixture f;
  f.sign_in_google();
  f.store_session();
  FakeReply slow = FakeProductService::error(401, "SESSION_INVALID");
  // The delay leaves the refresh unanswered while the other thread resets the identity, which
  // raises the generation from 0 to 1. The late 401 then belongs to generation 0 and must not put
  // its error on the new state, though it is still logged.
  slow.delay_before_head = milliseconds(300);
  f.service.server().script("POST", "/v1/sessions/refresh", slow);
  std::thread switcher([&] {
    f.service.server().wait_for_requests(1);
    reset_product_identity(*f.app, *f.state);
  });
  auto r = f.restore();
  switcher.join();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)["state"], "not_connected");
  EXPECT_EQ((*r)["generation"], 1);
  EXPECT_EQ((*r)["error_code"], nullptr);
  EXPECT_EQ(f.diagnostic("product_account_restore").size(), 1u);
  // Loading, the switch's reset, and the final snapshot.
  EXPECT_EQ(f.states(), (std::vector<std::string>{"loading", "not_connected", "not_connected"}));
}
