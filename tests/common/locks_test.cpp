#include "common/locks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace ardun;

namespace {

template <class Take>
void throw_while_holding(Take take) {
  try {
    auto g = take();
    ASSERT_TRUE(g.ok());
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
}

}  // namespace

TEST(Locks, ExceptionPoisonsEveryKindForGood) {
  PoisonMutex m;
  PoisonSharedMutex rw;
  PoisonRecursiveMutex rec;
  throw_while_holding([&] { return m.lock(); });
  throw_while_holding([&] { return rw.lock(); });
  throw_while_holding([&] { return rec.lock(); });
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(m.lock().error(), kPoisonedLockText);
    EXPECT_EQ(rw.lock_shared().error(), kPoisonedLockText);
    EXPECT_EQ(rw.lock().error(), kPoisonedLockText);
    EXPECT_EQ(rec.lock().error(), kPoisonedLockText);
    auto t = m.try_lock();
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->error(), kPoisonedLockText);
  }
}

TEST(Locks, ReturnedErrorsAndCaughtExceptionsInsideDoNotPoison) {
  PoisonMutex m;
  auto body = [&]() -> Status {
    auto g = m.lock();
    if (!g.ok()) return std::move(g).take_error();
    try {
      throw std::runtime_error("handled inside");
    } catch (...) {
    }
    return err("HTTP 404");
  };
  EXPECT_FALSE(body().ok());
  // A guard taken while an exception is already in flight (in a destructor during
  // unwinding) poisons only if a further one escapes through it.
  struct TakesInDestructor {
    PoisonMutex* m;
    ~TakesInDestructor() { auto g = m->lock(); }
  };
  try {
    TakesInDestructor t{&m};
    throw std::runtime_error("outer");
  } catch (...) {
  }
  EXPECT_TRUE(m.lock().ok());
  EXPECT_FALSE(m.poisoned());
}

TEST(Locks, SharedHoldersNeverPoisonAndSwitchesIgnorePoison) {
  PoisonSharedMutex rw;
  throw_while_holding([&] { return rw.lock_shared(); });
  EXPECT_FALSE(rw.poisoned());
  throw_while_holding([&] { return rw.lock(); });
  EXPECT_TRUE(rw.poisoned());
  auto g = rw.lock_ignoring_poison();
  EXPECT_TRUE(g.held());
}

TEST(Locks, TryLockReportsBusy) {
  PoisonMutex m;
  auto g = m.lock();
  ASSERT_TRUE(g.ok());
  std::thread([&] { EXPECT_FALSE(m.try_lock().has_value()); }).join();
  g->reset();
  std::thread([&] {
    auto t = m.try_lock();
    ASSERT_TRUE(t.has_value());
    EXPECT_TRUE(t->ok());
  }).join();
}

TEST(Locks, RecursiveMutexIsReentrantOnlyForItsHolder) {
  PoisonRecursiveMutex rec;
  auto outer = rec.lock();
  ASSERT_TRUE(outer.ok());
  EXPECT_TRUE(rec.held_by_current_thread());
  {
    auto inner = rec.lock();
    ASSERT_TRUE(inner.ok());
  }
  EXPECT_TRUE(rec.held_by_current_thread());
  std::atomic<bool> other_got{false};
  std::thread other([&] {
    EXPECT_FALSE(rec.held_by_current_thread());
    auto g = rec.lock();
    other_got = g.ok();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(other_got.load());
  outer->reset();
  other.join();
  EXPECT_TRUE(other_got.load());
  EXPECT_FALSE(rec.held_by_current_thread());
}

TEST(Locks, WaitingWriterIsNotStarvedByNewReaders) {
  PoisonSharedMutex rw;
  auto first_reader = rw.lock_shared();
  ASSERT_TRUE(first_reader.ok());
  std::atomic<bool> writer_done{false};
  std::atomic<bool> late_reader_done{false};
  std::thread writer([&] {
    auto g = rw.lock();
    EXPECT_TRUE(g.ok());
    EXPECT_FALSE(late_reader_done.load());
    writer_done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::thread late_reader([&] {
    auto g = rw.lock_shared();
    EXPECT_TRUE(g.ok());
    EXPECT_TRUE(writer_done.load());
    late_reader_done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(late_reader_done.load());
  first_reader->reset();
  writer.join();
  late_reader.join();
  EXPECT_TRUE(late_reader_done.load());
}
