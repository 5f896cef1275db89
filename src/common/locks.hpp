#pragma once
// Locks that are poisoned for the life of the process when an exception escapes while
// one of their guards is held: a thrown exception is an unhandled failure, and the
// state the lock protects can no longer be trusted.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "common/result.hpp"

namespace ardun {

inline constexpr std::string_view kPoisonedLockText = "poisoned lock: another task failed inside";

inline Error poisoned_lock_error() { return Error{std::string(kPoisonedLockText)}; }

// Shared poisoning logic: a guard remembers how many exceptions were in flight when it
// was taken; more at release means one is escaping through it.
class Poison {
 public:
  bool poisoned() const { return poisoned_.load(std::memory_order_acquire); }
  void set() { poisoned_.store(true, std::memory_order_release); }

 private:
  std::atomic<bool> poisoned_{false};
};

// A movable guard that runs `release` once, poisoning first when unwinding (a guard
// without a Poison never poisons).
class LockGuard {
 public:
  using ReleaseFn = void (*)(void*);
  LockGuard() = default;
  LockGuard(void* lock, Poison* poison, ReleaseFn release)
      : lock_(lock), poison_(poison), release_(release), exceptions_(std::uncaught_exceptions()) {}
  LockGuard(LockGuard&& o) noexcept { *this = std::move(o); }
  LockGuard& operator=(LockGuard&& o) noexcept {
    if (this != &o) {
      reset();
      lock_ = o.lock_;
      poison_ = o.poison_;
      release_ = o.release_;
      exceptions_ = o.exceptions_;
      o.lock_ = nullptr;
    }
    return *this;
  }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;
  ~LockGuard() { reset(); }

  bool held() const { return lock_ != nullptr; }
  void reset() {
    if (!lock_) return;
    if (poison_ && std::uncaught_exceptions() > exceptions_) poison_->set();
    release_(lock_);
    lock_ = nullptr;
  }

 private:
  void* lock_ = nullptr;
  Poison* poison_ = nullptr;
  ReleaseFn release_ = nullptr;
  int exceptions_ = 0;
};

class PoisonMutex {
 public:
  Result<LockGuard> lock();
  // None when another holder has it; the caller drops its work.
  std::optional<Result<LockGuard>> try_lock();
  // Take that proceeds even when the lock is poisoned (readers that must see the data).
  LockGuard lock_ignoring_poison();
  bool poisoned() const { return poison_.poisoned(); }

 private:
  static void release(void* self);
  std::mutex m_;
  Poison poison_;
};

// Reader/writer lock that prefers writers: once a writer waits, new readers queue
// behind it, so a stream of readers cannot starve it.
class PoisonSharedMutex {
 public:
  // Shared holders never poison the lock; they fail on a poisoned one.
  Result<LockGuard> lock_shared();
  Result<LockGuard> lock();
  // Exclusive take that proceeds even when the lock is poisoned.
  LockGuard lock_ignoring_poison();
  bool poisoned() const { return poison_.poisoned(); }

 private:
  static void release_shared(void* self);
  static void release(void* self);
  std::mutex m_;
  std::condition_variable cv_;
  int readers_ = 0;
  int waiting_writers_ = 0;
  bool writer_ = false;
  Poison poison_;
};

// Re-entrant lock: the thread that holds it may take it again and gets a guard at once.
class PoisonRecursiveMutex {
 public:
  Result<LockGuard> lock();
  bool held_by_current_thread() const;
  bool poisoned() const { return poison_.poisoned(); }

 private:
  static void release(void* self);
  std::recursive_mutex m_;
  std::atomic<std::thread::id> owner_{};
  int depth_ = 0;  // guarded by m_
  Poison poison_;
};

}  // namespace ardun
