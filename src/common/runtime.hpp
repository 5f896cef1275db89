#pragma once
// The async runtime: a few worker threads for command tasks, and a blocking pool that
// grows on demand, so a job that waits for minutes (a sign-in waiting for the browser)
// never starves local work behind it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ardun {

class Runtime {
 public:
  explicit Runtime(std::size_t workers = 4);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs on a worker thread. An exception escaping the task is swallowed there.
  void spawn(std::function<void()> task);
  // Runs on the blocking pool; a new thread is started when none is idle. The job's
  // own exceptions are its business: the pool swallows what escapes.
  void spawn_blocking(std::function<void()> job);

  // True on a thread of this runtime's blocking pool, where a blocking job may run in
  // place rather than being handed to another thread.
  bool on_blocking_pool() const;

  // Ids that name tasks in failure texts.
  std::uint64_t next_task_id() { return next_id_.fetch_add(1) + 1; }

  // Blocks until no task or job is queued or running.
  void wait_idle();

  std::size_t blocking_threads() const;

 private:
  void worker_loop();
  void blocking_loop();
  void finished_one();

  // An idle thread of the blocking pool, waiting on its own signal so the most recently
  // idle one (warm caches) takes the next job.
  struct IdleWaiter {
    std::condition_variable cv;
    bool woken = false;
  };

  mutable std::mutex m_;
  std::condition_variable work_cv_;
  std::condition_variable idle_cv_;
  std::deque<std::function<void()>> tasks_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> workers_;
  std::vector<std::thread> blocking_;
  std::vector<IdleWaiter*> idle_;  // most recently idle last
  std::size_t outstanding_ = 0;
  bool stopping_ = false;
  std::atomic<std::uint64_t> next_id_{0};
};

}  // namespace ardun
