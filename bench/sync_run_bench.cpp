// One sync run of 10,000 tasks in 20 lists against the fake Tasks API on loopback, with
// the requests it made (the floor is one page per 100 tasks plus the list pages) and the
// process's peak memory; and the local cost of one pushed row: a delete of a task that
// never reached Google goes through every local step of the push (the mark, the events,
// the local-id lookup, the completion and the cloud-result statement) with no call, next
// to a move that the loopback fake answers.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <time.h>

#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "bench_figures.hpp"

#include "fakes/fake_google.hpp"
#include "fakes/fake_tasks_api.hpp"
#include "google_tasks/access_tokens.hpp"
#include "google_tasks/account_state.hpp"
#include "google_tasks/stored_credentials.hpp"
#include "google_tasks/task_sync_push.hpp"
#include "platform/headless/headless_platform.hpp"
#include "platform/headless/memory_credentials.hpp"
#include "core/app.hpp"
#include "support/test_paths.hpp"
#include "sync_engine/account_cache.hpp"
#include "core/diagnostic_log.hpp"
#include "sync_engine/pending_queue.hpp"
#include "sync_engine/queue_push.hpp"
#include "sync_engine/sync_run.hpp"

using namespace ardun;
using namespace ardun::testing;

namespace {

void check(const Status& s) {
  if (!s.ok()) {
    std::fprintf(stderr, "bench setup failed: %s\n", s.error().c_str());
    std::abort();
  }
}

// The threads of this process by id, as /proc lists them.
std::set<pid_t> thread_ids() {
  std::set<pid_t> out;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') out.insert(static_cast<pid_t>(std::stol(e->d_name)));
    closedir(d);
  }
  return out;
}

// The CPU time of one thread of this process (the kernel's per-thread clock id).
double thread_cpu_seconds(pid_t tid) {
  const clockid_t clock = static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6);
  timespec ts{};
  if (clock_gettime(clock, &ts) != 0) return 0;
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The threads the fake server starts (its accept loop and its pool, which comes a
// moment after it runs): those that appear while it starts.
struct FakeThreads {
  std::set<pid_t> before = thread_ids();
  std::set<pid_t> fake;
  void settle() {
    std::size_t last = 0;
    for (int i = 0; i < 100; ++i) {
      auto now = thread_ids();
      if (now.size() == last && i > 4) break;
      last = now.size();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (pid_t t : thread_ids())
      if (!before.count(t)) fake.insert(t);
  }
  double cpu_seconds() const {
    double sum = 0;
    for (pid_t t : fake) sum += thread_cpu_seconds(t);
    return sum;
  }
};

struct BenchAccount {
  FakeThreads fake_threads;
  FakeGoogle google;
  FakeTasksApi api{google};
  TempDir tmp;
  platform::headless::MemoryCredentials credentials;
  platform::headless::Folders folders{tmp.path() / "roaming", tmp.path() / "local"};
  platform::headless::TestClock clock;
  platform::headless::RecordingOpener opener;
  platform::headless::RecordingEvents events;
  std::shared_ptr<GoogleTasksState> google_state = std::make_shared<GoogleTasksState>();
  std::unique_ptr<App> app;
  std::unique_ptr<GoogleTaskRemote> remote;

  BenchAccount() {
    fake_threads.settle();
    AppConfig config;
    config.builtin_client_id = "bench-id";
    config.builtin_client_secret = "bench-secret";
    config.google = google.endpoints();
    app = std::make_unique<App>(platform::Platform{.folders = &folders, .clock = &clock, .opener = &opener,
                                                   .events = &events, .credentials = &credentials},
                                std::move(config), 1);
    app->manage(google_state);
    remote = std::make_unique<GoogleTaskRemote>(*app, *google_state);
    check(store_account_credentials(&credentials, tmp.path() / "legacy.json", "bench-sub", "refresh"));
    StoredUserProfile profile;
    profile.sub = "bench-sub";
    check(save_stored_profile(*app, profile));
    check(cache_access_token(*app, *google_state, FakeTasksApi::kToken, 3600 * 24, "bench-sub"));
    if (auto c = open_account_cache(*app); !c.ok()) check(err(c.error()));
    diagnostic_log_state(*app).prune_clock.store(UINT64_MAX);
    api.set_page_size(100, 100);
  }
};

std::uint64_t peak_rss_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6));
  return 0;
}

// Google's side of the two whole-run benchmarks: 10,000 tasks in 20 lists.
void add_twenty_lists_of_500_tasks(BenchAccount& b) {
  for (int l = 0; l < 20; ++l) {
    const std::string list = "list-" + std::to_string(l);
    b.api.add_list(list, "List " + std::to_string(l));
    for (int t = 0; t < 500; ++t) {
      FakeTask task = fake_task(list + "-task-" + std::to_string(t), "Task number " + std::to_string(t));
      task.notes = "Some notes for the task";
      b.api.add_task(list, std::move(task));
    }
  }
}

void BM_SyncRun10000TasksIn20Lists(benchmark::State& state) {
  BenchAccount b;
  add_twenty_lists_of_500_tasks(b);
  std::size_t requests = 0, tasks = 0;
  for (auto _ : state) {
    b.google.clear_requests();
    auto r = run_google_sync(*b.app, *b.remote, "manual", std::nullopt, 0, std::nullopt);
    if (!r.ok() || r->status != "ok") state.SkipWithError("the run failed");
    requests = b.google.requests().size();
    tasks = r.ok() ? r->snapshot.tasks.size() : 0;
  }
  state.counters["requests"] = static_cast<double>(requests);
  state.counters["tasks"] = static_cast<double>(tasks);
  state.counters["peak_rss_kib"] = static_cast<double>(peak_rss_kib());
}
BENCHMARK(BM_SyncRun10000TasksIn20Lists)->Unit(benchmark::kMillisecond)->Iterations(3);

// The client's own CPU for one run (every thread but the fake server's), per task, and
// the wall time next to it: with a fake that answers at once, the two should be close.
void BM_P3_SyncClientCpuPerTask(benchmark::State& state) {
  BenchAccount b;
  add_twenty_lists_of_500_tasks(b);
  std::vector<double> cpu, wall;
  std::size_t requests = 0, tasks = 0;
  for (auto _ : state) {
    b.google.clear_requests();
    const double p0 = process_cpu_seconds(), f0 = b.fake_threads.cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    auto r = run_google_sync(*b.app, *b.remote, "manual", std::nullopt, 0, std::nullopt);
    const double w = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double client = (process_cpu_seconds() - p0) - (b.fake_threads.cpu_seconds() - f0);
    if (!r.ok() || r->status != "ok") state.SkipWithError("the run failed");
    requests = b.google.requests().size();
    tasks = r.ok() ? r->snapshot.tasks.size() : 0;
    cpu.push_back(client);
    wall.push_back(w);
    state.SetIterationTime(w);
  }
  const double per_task_us = tasks ? bench::median(cpu) / static_cast<double>(tasks) * 1e6 : 0;
  state.counters["requests"] = static_cast<double>(requests);
  state.counters["client_cpu_us_per_task"] = per_task_us;
  state.counters["wall_ms"] = bench::median(wall) * 1e3;
  state.counters["client_cpu_ms"] = bench::median(cpu) * 1e3;
  bench::print_figure("P3", "client CPU per task of a 10,000-task sync, us", per_task_us, "<=", 20, cpu.size());
  bench::print_figure("P3r", "requests of the run", static_cast<double>(requests), "<=", 101, cpu.size());
  bench::print_figure("P3w", "wall time / client CPU of the run", bench::median(wall) / bench::median(cpu), "", 0,
                      cpu.size());
}
BENCHMARK(BM_P3_SyncClientCpuPerTask)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

// Rows queued outside the timing, then one push of them all; the time is per row.
void push_rows(benchmark::State& state, bool remote) {
  BenchAccount b;
  b.api.add_list("L1", "Inbox");
  b.api.add_task("L1", fake_task("t", "T"));
  const std::int64_t rows = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    auto conn = open_account_cache(*b.app);
    if (!conn.ok()) std::abort();
    for (std::int64_t i = 0; i < rows; ++i) {
      if (remote) {
        check(enqueue_pending_operation(*conn, kMoveTaskOperation, std::nullopt, "L1", std::string("t"), std::nullopt,
                                        serialize_move_payload(MoveTaskInput{"L1", "t", {}, {}})));
      } else {
        check(enqueue_pending_operation(*conn, kDeleteTaskOperation, std::nullopt, "L1",
                                        "local-" + std::to_string(i), std::nullopt, Json(nullptr)));
      }
    }
    const std::int64_t bound = conn->last_insert_rowid();
    std::uint64_t processed = 0;
    state.ResumeTiming();
    check(push_pending_batch(*b.app, *conn, *b.remote, bound, processed));
    if (processed != static_cast<std::uint64_t>(rows)) state.SkipWithError("rows were left");
  }
  state.SetItemsProcessed(state.iterations() * rows);
}

void BM_PushRowLocalCost(benchmark::State& state) { push_rows(state, false); }
void BM_PushRowLoopbackMove(benchmark::State& state) { push_rows(state, true); }
BENCHMARK(BM_PushRowLocalCost)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PushRowLoopbackMove)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
