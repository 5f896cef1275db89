/*
 * Takes and releases three kinds of lock, handing out each successful take as a LockGuard. Takes
 * that check the poison flag do so after acquiring or waiting, so a failure during the wait is
 * seen. The guard later calls the static release function it was given, which casts the untyped
 * pointer back to its lock.
 */
#include "common/locks.hpp"

namespace ardun {

Result<LockGuard> PoisonMutex::lock() {
  m_.lock();
  if (poison_.poisoned()) {
    m_.unlock();
    return poisoned_lock_error();
  }
  return LockGuard(this, &poison_, &PoisonMutex::release);
}

// A busy lock gives nullopt, while a poisoned one gives an engaged optional holding the error.
std::optional<Result<LockGuard>> PoisonMutex::try_lock() {
  if (!m_.try_lock()) return std::nullopt;
  if (poison_.poisoned()) {
    m_.unlock();
    return Result<LockGuard>(poisoned_lock_error());
  }
  return Result<LockGuard>(LockGuard(this, &poison_, &PoisonMutex::release));
}

LockGuard PoisonMutex::lock_ignoring_poison() {
  m_.lock();
  return LockGuard(this, &poison_, &PoisonMutex::release);
}

void PoisonMutex::release(void* self) { static_cast<PoisonMutex*>(self)->m_.unlock(); }

Result<LockGuard> PoisonSharedMutex::lock_shared() {
  std::unique_lock l(m_);
  // A thread must not take a second shared guard while holding one: a writer queued in between
  // would block both.
  cv_.wait(l, [&] { return !writer_ && waiting_writers_ == 0; });
  if (poison_.poisoned()) return poisoned_lock_error();
  ++readers_;
  return LockGuard(this, nullptr, &PoisonSharedMutex::release_shared);
}

Result<LockGuard> PoisonSharedMutex::lock() {
  std::unique_lock l(m_);
  ++waiting_writers_;
  cv_.wait(l, [&] { return !writer_ && readers_ == 0; });
  --waiting_writers_;
  if (poison_.poisoned()) {
    // Readers may be waiting for this writer to leave the queue, and without a guard no release
    // will wake them.
    cv_.notify_all();
    return poisoned_lock_error();
  }
  writer_ = true;
  return LockGuard(this, &poison_, &PoisonSharedMutex::release);
}

LockGuard PoisonSharedMutex::lock_ignoring_poison() {
  std::unique_lock l(m_);
  ++waiting_writers_;
  cv_.wait(l, [&] { return !writer_ && readers_ == 0; });
  --waiting_writers_;
  writer_ = true;
  return LockGuard(this, &poison_, &PoisonSharedMutex::release);
}

void PoisonSharedMutex::release_shared(void* self) {
  auto* s = static_cast<PoisonSharedMutex*>(self);
  std::lock_guard l(s->m_);
  // Only writers wait on the reader count, so only its drop to zero matters.
  if (--s->readers_ == 0) s->cv_.notify_all();
}

void PoisonSharedMutex::release(void* self) {
  auto* s = static_cast<PoisonSharedMutex*>(self);
  std::lock_guard l(s->m_);
  s->writer_ = false;
  s->cv_.notify_all();
}

Result<LockGuard> PoisonRecursiveMutex::lock() {
  m_.lock();
  if (poison_.poisoned()) {
    m_.unlock();
    return poisoned_lock_error();
  }
  if (depth_++ == 0) owner_.store(std::this_thread::get_id());
  return LockGuard(this, &poison_, &PoisonRecursiveMutex::release);
}

bool PoisonRecursiveMutex::held_by_current_thread() const {
  return owner_.load() == std::this_thread::get_id();
}

void PoisonRecursiveMutex::release(void* self) {
  auto* s = static_cast<PoisonRecursiveMutex*>(self);
  // Nested takes count 1, 2 and back to 0; the owner is cleared before the final unlock, or it
  // could erase the next holder's id.
  if (--s->depth_ == 0) s->owner_.store(std::thread::id{});
  s->m_.unlock();
}

}  // namespace ardun
