// The cached snapshot of 1,000 and 10,000 tasks in 20 lists against the floor of reading
// the same raw_json rows with one plain SELECT into a string, and the queue status over
// 100,000 rows of which 99% are completed. Each reports the C++ heap and SQLite peaks
// of one call; the snapshot also its ratio to the floor measured in the same run.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <vector>

#include "bench_account.hpp"
#include "bench_figures.hpp"
#include "support/cached_tasks.hpp"
#include "sync_engine/account_cache.hpp"
#include "sync_engine/cache_rows.hpp"
#include "sync_engine/cached_snapshot.hpp"
#include "sync_engine/queue_status.hpp"

// Heap accounting for the peak of one call: operator new while a meter runs. Counting
// is off during timed loops, so it costs them nothing but a flag test.
namespace {
std::atomic<bool> g_counting{false};
std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};

void note_alloc(void* p) {
  const auto n = static_cast<std::int64_t>(malloc_usable_size(p));
  const std::int64_t now = g_live.fetch_add(n) + n;
  std::int64_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}
}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  if (g_counting.load(std::memory_order_relaxed)) note_alloc(p);
  return p;
}
void operator delete(void* p) noexcept {
  if (p && g_counting.load(std::memory_order_relaxed))
    g_live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

using namespace ardun;

namespace {

// Peaks above the level at start(): the C++ heap and SQLite's own allocator.
struct PeakMeter {
  std::int64_t sqlite_base = 0;
  void start() {
    g_live.store(0);
    g_peak.store(0);
    sqlite_base = sqlite3_memory_used();
    sqlite3_memory_highwater(1);
    g_counting.store(true);
  }
  void report(benchmark::State& state) {
    g_counting.store(false);
    state.counters["peak_heap_bytes"] = static_cast<double>(g_peak.load());
    state.counters["sqlite_peak_bytes"] = static_cast<double>(sqlite3_memory_highwater(0) - sqlite_base);
  }
};

struct BenchMachine : bench::BenchAccount {
  BenchMachine() : BenchAccount(1) {}

  sqlite::Connection store() {
    auto conn = open_account_cache(app);
    if (!conn.ok()) std::abort();
    return std::move(conn).value();
  }
};

void must(const Status& s) {
  if (!s.ok()) std::abort();
}

void fill_tasks(sqlite::Connection& conn, int count) { must(ardun::testing::fill_cached_tasks(conn, count)); }

// The floor: the same rows' raw_json, one plain SELECT, appended into one string.
std::size_t raw_json_floor(sqlite::Connection& conn) {
  auto stmt = sqlite::Statement::prepare(conn, "SELECT raw_json FROM tasks");
  std::string out = "[";
  while (*stmt->step()) {
    out += *stmt->column_text(0);
    out += ',';
  }
  out.back() = ']';
  benchmark::DoNotOptimize(out.data());
  return out.size();
}

std::size_t snapshot_text(sqlite::Connection& conn) {
  auto s = build_cached_snapshot(conn, false);
  if (!s.ok()) std::abort();
  std::string text = to_json_text(serialize_sync_snapshot(*s));
  benchmark::DoNotOptimize(text.data());
  return text.size();
}

template <class F>
double seconds_of(F&& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::size_t snapshot_read(sqlite::Connection& conn) {
  auto s = build_cached_snapshot(conn, false);
  if (!s.ok()) std::abort();
  benchmark::DoNotOptimize(s->tasks.data());
  return s->tasks.size();
}

// On one open connection. arg 1 = 0: the read into the snapshot record; 1: the read, the
// reply tree and its text, as the command answers. Each iteration also runs the floor,
// so the ratio holds under a changing machine load; only the snapshot is timed.
void BM_SnapshotVsFloor(benchmark::State& state) {
  BenchMachine machine;
  auto conn = machine.store();
  fill_tasks(conn, static_cast<int>(state.range(0)));
  const bool reply = state.range(1) == 1;
  auto run = [&] { return reply ? snapshot_text(conn) : snapshot_read(conn); };

  PeakMeter meter;
  meter.start();
  benchmark::DoNotOptimize(run());
  meter.report(state);

  double snapshot = 0, floor = 0;
  for (auto _ : state) {
    floor += seconds_of([&] { raw_json_floor(conn); });
    const double t = seconds_of(run);
    snapshot += t;
    state.SetIterationTime(t);
  }
  state.counters["floor_ms"] = benchmark::Counter(floor * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["ratio_to_floor"] = snapshot / floor;
  state.SetLabel(reply ? "read + reply text" : "read");
}
BENCHMARK(BM_SnapshotVsFloor)
    ->Args({1000, 0})->Args({1000, 1})->Args({10000, 0})->Args({10000, 1})
    ->UseManualTime()->Unit(benchmark::kMillisecond);

// The reply text as the command writes it (the whole body: account lookup, lock, open,
// the reads, the quarantine counts, the text) against the plain SELECT of raw_json, in
// turn in one loop. The text must be the bytes the reply tree would give.
void BM_P2_SnapshotTextVsFloor(benchmark::State& state) {
  BenchMachine machine;
  auto conn = machine.store();
  fill_tasks(conn, static_cast<int>(state.range(0)));
  {
    auto tree = cached_snapshot_job(machine.app);
    auto text = cached_snapshot_text_job(machine.app);
    if (!tree.ok() || !text.ok() ||
        to_json_text(serialize_sync_snapshot(*tree)) != std::string(text->begin(), text->end())) {
      state.SkipWithError("the text is not the reply's bytes");
      return;
    }
  }
  std::vector<double> reply, floor;
  for (auto _ : state) {
    floor.push_back(bench::seconds_of([&] { raw_json_floor(conn); }));
    const double t = bench::seconds_of([&] {
      auto text = cached_snapshot_text_job(machine.app);
      if (!text.ok()) std::abort();
      benchmark::DoNotOptimize(text->data());
    });
    reply.push_back(t);
    state.SetIterationTime(t);
  }
  const double ratio = bench::median(reply) / bench::median(floor);
  state.counters["floor_ms"] = bench::median(floor) * 1e3;
  state.counters["reply_ms"] = bench::median(reply) * 1e3;
  state.counters["ratio_to_floor"] = ratio;
  bench::print_figure("P2", std::to_string(state.range(0)) + "-task reply text / plain SELECT raw_json", ratio,
                      "<=", 2, reply.size());
}
BENCHMARK(BM_P2_SnapshotTextVsFloor)->Arg(10000)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);

// The whole command body: account lookup, lock, open, snapshot, quarantine counts.
void BM_CachedSnapshotJob(benchmark::State& state) {
  BenchMachine machine;
  {
    auto conn = machine.store();
    fill_tasks(conn, static_cast<int>(state.range(0)));
  }
  PeakMeter meter;
  meter.start();
  benchmark::DoNotOptimize(cached_snapshot_job(machine.app).ok());
  meter.report(state);
  for (auto _ : state) {
    auto s = cached_snapshot_job(machine.app);
    if (!s.ok()) std::abort();
    std::string text = to_json_text(serialize_sync_snapshot(*s));
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_CachedSnapshotJob)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void fill_queue(sqlite::Connection& conn, int rows) {
  must(conn.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
      ") INSERT INTO pending_queue (operation, local_id, task_list_id, task_id, task_title, payload_json, created_at, "
      "attempt_count, sync_status, synced_at, operation_id) SELECT 'update_task', NULL, 'list-1', 'task-' || i, "
      "CASE WHEN i % 3 = 0 THEN NULL ELSE 'Title ' || i END, '{\"task_id\":\"task-' || i || '\",\"title\":\"T\"}', "
      "'1700000000', 1, CASE WHEN i % 100 = 0 THEN (CASE (i / 100) % 4 WHEN 0 THEN 'waiting' WHEN 1 THEN 'failed' "
      "WHEN 2 THEN 'reconciliation' ELSE 'confirming' END) ELSE 'completed' END, '1700000001', 'op-' || i FROM n"));
}

// arg 0: counts only (what the update installer asks); arg 1: the listing of 250.
void BM_QueueStatus100k(benchmark::State& state) {
  BenchMachine machine;
  {
    auto conn = machine.store();
    fill_queue(conn, 100000);
  }
  const bool summary = state.range(0) == 0;
  PeakMeter meter;
  meter.start();
  benchmark::DoNotOptimize(queue_status_job(machine.app, summary).ok());
  meter.report(state);
  for (auto _ : state) {
    auto s = queue_status_job(machine.app, summary);
    if (!s.ok()) std::abort();
    std::string text = to_json_text(queue_status_json(*s));
    benchmark::DoNotOptimize(text.data());
  }
  state.SetLabel(summary ? "counts only" : "listing");
}
BENCHMARK(BM_QueueStatus100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
