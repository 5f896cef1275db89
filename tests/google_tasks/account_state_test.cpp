/*
 * Exercises the locks around the Google account state and the switch that resets the maker account
 * and announces the change. A lock is poisoned when a holder leaves by an exception, and the tests
 * pin down which later operations refuse it and which carry on. A switch holds the account lock
 * exclusively, raises the generation and sends its events before letting go. Threads and event
 * callbacks are used to observe it at fixed points.
 */
#include "google_tasks/account_state.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "platform/headless/headless_platform.hpp"
#include "product_identity/product_identity_state.hpp"
#include "core/app.hpp"

using namespace ardun;
namespace headless = ardun::platform::headless;

namespace {

struct Fixture {
  headless::Folders folders{std::nullopt, std::nullopt};
  headless::TestClock clock;
  headless::RecordingOpener opener;
  // Two views, so that the order of delivery between them can be checked.
  headless::RecordingEvents events{{"main", "quick-add"}};
  std::unique_ptr<App> app;
  std::shared_ptr<GoogleTasksState> google = std::make_shared<GoogleTasksState>();
  std::shared_ptr<ProductIdentityState> product = std::make_shared<ProductIdentityState>();

  Fixture() {
    AppConfig config;
    config.site_base = "https://maker.example";
    // Built in the constructor body, when the members it points to already exist.
    app = std::make_unique<App>(platform::Platform{&folders, &clock, &opener, &events}, config, 1);
    app->manage(google);
    app->manage(product);
  }
};

// The only placeholder is the generation; the rest is the status of a maker account without a
// session.
const char* kNoSessionStatus =
    R"({"state":"not_connected","service_configured":true,"user":null,"error_code":null,)"
    R"("request_id":null,"requires_reauthentication":false,"generation":%d,"logout_scope":null})";

std::string no_session_status(int generation) {
  char buf[512];
  std::snprintf(buf, sizeof buf, kNoSessionStatus, generation);
  return buf;
}

std::string switching(int generation) {
  return R"({"account_generation":)" + std::to_string(generation) + R"(,"google_data_sub":null,"switching":true})";
}

}  // namespace

TEST(GoogleAccessLock, NestedTakesReturnAtOnceAndOnlyTheOuterReleases) {
  GoogleTasksState state;
  {
    auto outer = lock_google_access(state);
    ASSERT_TRUE(outer.ok());
    {
      auto inner = lock_google_access(state);
      ASSERT_TRUE(inner.ok());
      // The nested guard owns nothing, so its destruction cannot release the lock under the outer
      // one.
      EXPECT_FALSE(inner->held());
    }
    EXPECT_TRUE(state.google_access_lock.held_by_current_thread());
  }
  EXPECT_FALSE(state.google_access_lock.held_by_current_thread());
  // Taken from another thread because a nested take on this one would succeed even if the lock
  // were still held.
  std::thread other([&] { EXPECT_TRUE(lock_google_access(state).ok()); });
  other.join();
}

TEST(GoogleAccessLock, FailureCaughtInsideTheOuterHolderDoesNotPoison) {
  GoogleTasksState state;
  {
    auto outer = lock_google_access(state);
    ASSERT_TRUE(outer.ok());
    // Unwinding destroys only the nested guard, which does not hold the lock, so the lock stays
    // usable. Poisoning here would turn a handled request error into a permanent failure.
    try {
      auto inner = lock_google_access(state);
      throw std::runtime_error("request failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(lock_google_access(state).ok());
  }
  std::thread other([&] { EXPECT_TRUE(lock_google_access(state).ok()); });
  other.join();
}

TEST(GoogleAccessLock, HolderThatFailsPoisonsForEveryLaterTake) {
  GoogleTasksState state;
  std::thread failing([&] {
    try {
      auto g = lock_google_access(state);
      throw std::runtime_error("boom");
    } catch (...) {
    }
  });
  failing.join();
  // The second round shows that a refused take does not clear the poison.
  for (int i = 0; i < 2; ++i) {
    std::thread other([&] { EXPECT_EQ(lock_google_access(state).error(), kPoisonedLockText); });
    other.join();
  }
}

TEST(TokenCache, InvalidateClearsAndFailsOnlyWhenPoisoned) {
  GoogleTasksState state;
  // An already empty cache is not an error.
  EXPECT_TRUE(invalidate_cached_access_token(state).ok());
  state.token_cache = {std::string("tok"), std::string("sub"), std::chrono::steady_clock::now()};
  ASSERT_TRUE(invalidate_cached_access_token(state).ok());
  EXPECT_FALSE(state.token_cache.access_token || state.token_cache.sub || state.token_cache.expires_at);

  state.token_cache.sub = "kept";
  try {
    auto g = state.token_cache_lock.lock();
    throw std::runtime_error("boom");
  } catch (...) {
  }
  EXPECT_EQ(invalidate_cached_access_token(state).error(), kPoisonedLockText);
  // A refused invalidation leaves the cache contents alone.
  EXPECT_EQ(state.token_cache.sub, "kept");
}

TEST(AccountSwitch, EachSwitchAnnouncesMakerStatusThenSwitchingPayloadToEveryView) {
  Fixture f;
  reset_product_identity_for_account_change(*f.google, *f.app);
  reset_product_identity_for_account_change(*f.google, *f.app);
  EXPECT_EQ(f.google->account_generation.load(), 2u);

  std::vector<std::string> got;
  for (const auto& e : f.events.events()) got.push_back(e.window + " " + e.name + " " + to_json_text(e.payload));
  std::vector<std::string> want;
  // Each switch sends four events: the maker status to both views, then the Google payload to
  // both. Both generations start at 0 and rise together, so one number fits both texts.
  for (int g = 1; g <= 2; ++g) {
    for (const char* view : {"main", "quick-add"})
      want.push_back(std::string(view) + " ardun://product-account-changed " + no_session_status(g));
    for (const char* view : {"main", "quick-add"})
      want.push_back(std::string(view) + " ardun://google-account-changed " + switching(g));
  }
  EXPECT_EQ(got, want);
}

TEST(AccountSwitch, ResetsTheMakerAccountEvenThroughAPoisonedStateLock) {
  Fixture f;
  auto& p = *f.product;
  // Every field gets a value different from its cleared state, so one that the reset forgets shows
  // up below.
  p.user = ProductUser{"u1", "google", "sub-1", std::string("a@b.c"), true};
  p.session_id = "s";
  p.access_token = "secret";
  p.access_expires_at = p.refresh_expires_at = "2030-01-01T00:00:00Z";
  p.state = "verified";
  p.error_code = "X";
  p.request_id = "r";
  p.requires_reauthentication = true;
  p.logout_scope = "local_only";
  p.last_attempt_at = p.next_retry_at = std::chrono::steady_clock::now();
  p.generation = 7;
  p.signed_out = true;
  try {
    auto g = p.lock.lock();
    throw std::runtime_error("boom");
  } catch (...) {
  }
  ASSERT_TRUE(p.lock.poisoned());

  reset_product_identity_for_account_change(*f.google, *f.app);
  EXPECT_FALSE(p.user || p.session_id || p.access_token || p.access_expires_at || p.refresh_expires_at ||
               p.state || p.error_code || p.request_id || p.logout_scope || p.last_attempt_at ||
               p.next_retry_at);
  EXPECT_FALSE(p.requires_reauthentication);
  EXPECT_FALSE(p.signed_out);
  // Raised from 7 and not cleared, so anything remembered under the old number is recognisably
  // outdated.
  EXPECT_EQ(p.generation, 8u);
  EXPECT_EQ(to_json_text(f.events.events().front().payload), no_session_status(8));
}

TEST(AccountSwitch, WaitsForSharedHoldersAndLaterReadersSeeTheNewGeneration) {
  Fixture f;
  std::atomic<std::uint64_t> seen_by_late_reader{99};
  std::thread late;
  // The callback runs inside the switch, which makes it the place to start a reader that has to
  // wait.
  headless::RecordingEvents listening({"main"}, [&](const headless::EmittedEvent& e) {
    // Starts while the switch still holds the account lock exclusively.
    if (e.name == kGoogleAccountChangedEvent)
      late = std::thread([&] {
        auto g = read_account_lock(*f.google);
        ASSERT_TRUE(g.ok());
        seen_by_late_reader = f.google->account_generation.load();
      });
  });
  f.app->platform().events = &listening;

  auto reader = read_account_lock(*f.google);
  ASSERT_TRUE(reader.ok());
  std::thread switcher([&] { reset_product_identity_for_account_change(*f.google, *f.app); });
  // Holds whether or not the other thread has reached the lock yet, because this thread still has
  // its shared take.
  EXPECT_EQ(f.google->account_generation.load(), 0u);  // cannot move while a reader holds
  reader->reset();
  // The switching thread assigns late, so it has to finish before late is joined.
  switcher.join();
  late.join();
  EXPECT_EQ(seen_by_late_reader.load(), 1u);
}

TEST(AccountSwitch, FailureDuringSwitchPoisonsSharedTakesButNotLaterSwitches) {
  Fixture f;
  bool fail = true;
  headless::RecordingEvents throwing({"main"}, [&](const headless::EmittedEvent& e) {
    if (fail && e.name == kGoogleAccountChangedEvent) throw std::runtime_error("delivery crashed");
  });
  f.app->platform().events = &throwing;
  // The exception leaves the switch while it holds the lock exclusively, and that poisons it. The
  // generation had already risen to 1.
  EXPECT_THROW(reset_product_identity_for_account_change(*f.google, *f.app), std::runtime_error);
  EXPECT_EQ(read_account_lock(*f.google).error(), kPoisonedLockText);

  fail = false;
  // Unlike readers, a switch goes on through the poisoned lock, which brings the generation to 2.
  reset_product_identity_for_account_change(*f.google, *f.app);
  EXPECT_EQ(f.google->account_generation.load(), 2u);
  EXPECT_EQ(to_json_text(throwing.events().back().payload), switching(2));
}
