#include "common/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>

#include "common/locks.hpp"
#include "platform/headless/headless_platform.hpp"
#include "shell/commands.hpp"

using namespace ardun;

TEST(Runtime, BlockingPoolGrowsSoEveryWaitingJobRuns) {
  Runtime rt(2);
  constexpr int kJobs = 64;
  std::mutex m;
  std::condition_variable cv;
  int started = 0;
  std::atomic<int> finished{0};
  // Every job waits until all have started: only a pool that grows can finish them.
  for (int i = 0; i < kJobs; ++i) {
    rt.spawn_blocking([&] {
      std::unique_lock l(m);
      ++started;
      cv.notify_all();
      cv.wait(l, [&] { return started == kJobs; });
      ++finished;
    });
  }
  rt.wait_idle();
  EXPECT_EQ(finished.load(), kJobs);
  EXPECT_GE(rt.blocking_threads(), static_cast<std::size_t>(kJobs));
}

TEST(Runtime, ThrowingTaskAndJobDoNotEndTheProcess) {
  Runtime rt(1);
  rt.spawn([] { throw std::runtime_error("task"); });
  rt.spawn_blocking([] { throw 42; });
  std::promise<int> p;
  rt.spawn([&] { p.set_value(7); });
  EXPECT_EQ(p.get_future().get(), 7);
  rt.wait_idle();
}

TEST(Runtime, RunBlockingAnswersAThrowingBodyOnceWithoutItsMessage) {
  platform::headless::Folders folders(std::nullopt, std::nullopt);
  platform::headless::TestClock clock;
  platform::headless::RecordingOpener opener;
  platform::headless::RecordingEvents events;
  App app(platform::Platform{&folders, &clock, &opener, &events}, AppConfig{});
  std::promise<commands::Answer> answered;
  std::atomic<int> answers{0};
  PoisonMutex lock;
  commands::Call call{&app, commands::Invocation{"sync_cached_snapshot", {}, "main", true}, [&](commands::Answer a) {
                        ++answers;
                        answered.set_value(std::move(a));
                      }};
  commands::run_blocking(std::move(call), [&]() -> commands::Answer {
    auto g = lock.lock();
    throw std::runtime_error("secret-token-123");
  });
  auto a = answered.get_future().get();
  app.runtime().wait_idle();
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error().rfind("task ", 0), 0u);
  EXPECT_NE(a.error().find(" panicked"), std::string::npos);
  EXPECT_EQ(a.error().find("secret"), std::string::npos);
  EXPECT_EQ(answers.load(), 1);
  EXPECT_TRUE(lock.poisoned());

  std::promise<commands::Answer> coded;
  commands::run_blocking(commands::Call{&app, commands::Invocation{"submit_feedback", {}, "main", true}, [&](commands::Answer a) { coded.set_value(std::move(a)); }},
                         []() -> commands::Answer { throw 1; }, commands::TaskFailure::internal_error);
  EXPECT_EQ(coded.get_future().get().error(), "INTERNAL_ERROR");
}
