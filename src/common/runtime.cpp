/*
 * Runs queued work on two sets of threads: fixed workers that share one condition variable, and
 * blocking threads that are added when no idle one exists. One mutex guards both queues, the idle
 * list, the list of blocking threads and the stop flag. The outstanding count rises when work is
 * queued and falls after it has run, which is what wait_idle watches. Stopping lets queued work
 * drain before the threads end.
 */
#include "common/runtime.hpp"

namespace ardun {

namespace {
thread_local const Runtime* t_blocking_pool_of = nullptr;
}

bool Runtime::on_blocking_pool() const { return t_blocking_pool_of == this; }

Runtime::Runtime(std::size_t workers) {
  for (std::size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { worker_loop(); });
}

Runtime::~Runtime() {
  {
    std::lock_guard l(m_);
    stopping_ = true;
    // Idle blocking threads wait on their own condition variables, so work_cv_ would not reach
    // them.
    for (IdleWaiter* w : idle_) w->cv.notify_one();
  }
  work_cv_.notify_all();
  for (auto& t : workers_) t.join();
  // A job that spawns another while the runtime stops adds a thread; join those too.
  for (;;) {
    std::vector<std::thread> blocking;
    {
      std::lock_guard l(m_);
      blocking.swap(blocking_);
    }
    if (blocking.empty()) break;
    // Joined without the lock, which these threads need in order to finish.
    for (auto& t : blocking) t.join();
  }
}

void Runtime::spawn(std::function<void()> task) {
  {
    std::lock_guard l(m_);
    ++outstanding_;
    tasks_.push_back(std::move(task));
  }
  work_cv_.notify_one();
}

void Runtime::spawn_blocking(std::function<void()> job) {
  std::lock_guard l(m_);
  ++outstanding_;
  jobs_.push_back(std::move(job));
  if (!idle_.empty()) {
    IdleWaiter* w = idle_.back();
    idle_.pop_back();
    w->woken = true;
    w->cv.notify_one();
  } else {
    blocking_.emplace_back([this] { blocking_loop(); });
  }
}

void Runtime::finished_one() {
  std::lock_guard l(m_);
  if (--outstanding_ == 0) idle_cv_.notify_all();
}

void Runtime::worker_loop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock l(m_);
      work_cv_.wait(l, [&] { return stopping_ || !tasks_.empty(); });
      // Stopping alone does not end a worker: the queue must be empty too.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    try {
      task();
    } catch (...) {
    }
    // Destroys the captured state before the count drops, so wait_idle does not return while it is
    // still held.
    task = nullptr;
    finished_one();
  }
}

void Runtime::blocking_loop() {
  t_blocking_pool_of = this;
  IdleWaiter self;
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock l(m_);
      if (jobs_.empty() && !stopping_) {
        self.woken = false;
        idle_.push_back(&self);
        bool got = self.cv.wait_for(l, std::chrono::seconds(10), [&] { return self.woken || stopping_; });
        // spawn_blocking removes the entry of a thread it wakes; otherwise the thread must remove
        // the pointer to its own stack object.
        if (!self.woken) std::erase(idle_, &self);
        if (!got && jobs_.empty()) {
          // Retire this idle thread; detach it so the vector does not grow forever.
          for (auto it = blocking_.begin(); it != blocking_.end(); ++it) {
            if (it->get_id() == std::this_thread::get_id()) {
              it->detach();
              blocking_.erase(it);
              break;
            }
          }
          return;
        }
      }
      if (jobs_.empty()) {
        if (stopping_) return;
        continue;
      }
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    try {
      job();
    } catch (...) {
    }
    job = nullptr;
    finished_one();
  }
}

void Runtime::wait_idle() {
  std::unique_lock l(m_);
  idle_cv_.wait(l, [&] { return outstanding_ == 0; });
}

std::size_t Runtime::blocking_threads() const {
  std::lock_guard l(m_);
  return blocking_.size();
}

}  // namespace ardun
