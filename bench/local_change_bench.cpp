// A local task change through the real command path (argument decoding, account lock
// and guard, one immediate transaction for the task and its queue row, the answer)
// against the bare floor on the same disk: BEGIN IMMEDIATE, one insert, COMMIT on a WAL
// database with the store's settings. Compare the two times; the goal is at most 1.5x.
// A second reference opens and closes its connection around the same transaction, as
// the store does for every operation: most of the distance to the bare floor is there
// (the last connection's checkpoint on close, the WAL made anew with a folder sync).
// The recording variant runs the command with consent given and a ready sender, so
// each change also validates, builds and posts its two analytics events.
#include <benchmark/benchmark.h>

#include <future>
#include <memory>

#include "analytics/analytics_service.hpp"
#include "bench_account.hpp"
#include "shell/dispatcher.hpp"
#include "sync_engine/account_cache.hpp"
#include "sync_engine/local_changes.hpp"
#include "sync_engine/sqlite_db.hpp"

using namespace ardun;

namespace {

const Json kContext = {{"google_data_sub", "bench-sub"}, {"account_generation", 0}};

// A ready sender that keeps only the number of scripts posted to it.
class CountingSender : public platform::SenderHost {
 public:
  Status create(const platform::SenderSpec&) override { return {}; }
  Status evaluate(const std::string& script) override {
    posted_bytes += script.size();
    ++posted;
    return {};
  }
  Status clear_data() override { return {}; }
  Status destroy() override { return {}; }
  bool exists() override { return true; }
  std::size_t posted = 0;
  std::size_t posted_bytes = 0;
};

struct BenchHost : bench::BenchAccount {
  explicit BenchHost(platform::SenderHost* sender = nullptr) : BenchAccount(4, sender) {
    if (!open_account_cache(app).ok()) std::abort();  // the first open prepares the store
    if (sender) {
      AnalyticsService& analytics = manage_analytics_service(app);
      analytics.record.enabled = true;
      analytics.record.epoch = "BenchEpochaaaaaaaaaaaaaaaaaaaaaa";
      analytics.record.sender_ready = true;
    }
  }

  commands::Answer invoke(const std::string& cmd, const Json& args) {
    commands::Invocation inv{cmd, args, "main", true};
    std::promise<commands::Answer> done;
    auto answer = done.get_future();
    commands::invoke_command(app, std::move(inv), [&done](commands::Answer a) { done.set_value(std::move(a)); });
    return answer.get();
  }
};

void BM_LocalCreateThroughCommand(benchmark::State& state) {
  BenchHost host;
  const Json args = {{"input", {{"task_list_id", "L1"}, {"title", "Buy milk"}, {"notes", "two litres"}}},
                     {"expectedContext", kContext},
                     {"analytics", {{"entry_point", "main_button"}}}};
  for (auto _ : state) {
    auto r = host.invoke("sync_create_task", args);
    if (!r.ok()) {
      state.SkipWithError(r.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(r);
  }
  host.app.runtime().wait_idle();
}
BENCHMARK(BM_LocalCreateThroughCommand)->UseRealTime();

void BM_LocalCreateThroughCommandRecording(benchmark::State& state) {
  CountingSender sender;
  BenchHost host(&sender);
  const Json args = {{"input", {{"task_list_id", "L1"}, {"title", "Buy milk"}, {"notes", "two litres"}}},
                     {"expectedContext", kContext},
                     {"analytics", {{"entry_point", "main_button"}}}};
  for (auto _ : state) {
    auto r = host.invoke("sync_create_task", args);
    if (!r.ok()) {
      state.SkipWithError(r.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(r);
  }
  host.app.runtime().wait_idle();
  // Both events of every create reached the page: the attempt and the local result.
  if (sender.posted != 2 * static_cast<std::size_t>(state.iterations())) state.SkipWithError("events not posted");
  state.counters["events"] = static_cast<double>(sender.posted);
}
BENCHMARK(BM_LocalCreateThroughCommandRecording)->UseRealTime();

// The same change without the command layer: the body on the calling thread, so the
// difference to the command is the hand-over to the blocking pool and back.
void BM_LocalCreateBodyOnly(benchmark::State& state) {
  BenchHost host;
  const CreateTaskInput input{"L1", "Buy milk", "two litres", std::nullopt, std::nullopt, std::nullopt};
  const AccountExpectation expected{"bench-sub", 0};
  const MutationAnalytics analytics{std::nullopt, "main_button", "task", "main"};
  for (auto _ : state) {
    auto r = create_task_job(host.app, input, analytics, expected);
    if (!r.ok()) {
      state.SkipWithError(r.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(r);
  }
  host.app.runtime().wait_idle();
}
BENCHMARK(BM_LocalCreateBodyOnly)->UseRealTime();

void BM_LocalUpdateThroughCommand(benchmark::State& state) {
  BenchHost host;
  auto created = host.invoke("sync_create_task", {{"input", {{"task_list_id", "L1"}, {"title", "Buy"}}},
                                                  {"expectedContext", kContext}});
  if (!created.ok()) {
    state.SkipWithError(created.error().c_str());
    return;
  }
  const Json args = {{"input", {{"task_list_id", "L1"}, {"task_id", (*created)["id"]}, {"title", "Buy milk"}}},
                     {"expectedContext", kContext}};
  for (auto _ : state) {
    auto r = host.invoke("sync_update_task", args);
    if (!r.ok()) {
      state.SkipWithError(r.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(r);
  }
  host.app.runtime().wait_idle();
}
BENCHMARK(BM_LocalUpdateThroughCommand)->UseRealTime();

// The floor: one open connection, no lock, guard, read or second row.
void BM_BareImmediateInsertFloor(benchmark::State& state) {
  ardun::testing::TempDir tmp;
  auto conn = sqlite::Connection::open(tmp.path() / "floor.sqlite3", sqlite::read_write_create_flags());
  if (!conn.ok() || !conn->set_busy_timeout_ms(kCacheBusyTimeoutMs).ok() ||
      !conn->exec("PRAGMA journal_mode=WAL;").ok() ||
      !conn->exec("CREATE TABLE rows (id INTEGER PRIMARY KEY AUTOINCREMENT, payload TEXT NOT NULL)").ok()) {
    state.SkipWithError("floor database");
    return;
  }
  for (auto _ : state) {
    if (!conn->exec("BEGIN IMMEDIATE").ok()) break;
    auto insert = sqlite::Statement::prepare(*conn, "INSERT INTO rows (payload) VALUES (?1)");
    if (!insert.ok() || !insert->bind_text(1, R"({"task_list_id":"L1","title":"Buy milk"})").ok() ||
        !insert->run().ok() || !conn->exec("COMMIT").ok()) {
      state.SkipWithError("floor insert");
      break;
    }
  }
}
BENCHMARK(BM_BareImmediateInsertFloor)->UseRealTime();

// The same transaction with a connection of its own, opened and closed around it.
void BM_ConnectionPerOperationFloor(benchmark::State& state) {
  ardun::testing::TempDir tmp;
  const auto path = tmp.path() / "floor.sqlite3";
  {
    auto conn = sqlite::Connection::open(path, sqlite::read_write_create_flags());
    if (!conn.ok() || !conn->exec("PRAGMA journal_mode=WAL;").ok() ||
        !conn->exec("CREATE TABLE rows (id INTEGER PRIMARY KEY AUTOINCREMENT, payload TEXT NOT NULL)").ok()) {
      state.SkipWithError("floor database");
      return;
    }
  }
  for (auto _ : state) {
    auto conn = sqlite::Connection::open(path, sqlite::read_write_create_flags());
    if (!conn.ok() || !conn->set_busy_timeout_ms(kCacheBusyTimeoutMs).ok() || !conn->exec("BEGIN IMMEDIATE").ok()) {
      state.SkipWithError("floor open");
      break;
    }
    auto insert = sqlite::Statement::prepare(*conn, "INSERT INTO rows (payload) VALUES (?1)");
    if (!insert.ok() || !insert->bind_text(1, R"({"task_list_id":"L1","title":"Buy milk"})").ok() ||
        !insert->run().ok() || !conn->exec("COMMIT").ok()) {
      state.SkipWithError("floor insert");
      break;
    }
  }
}
BENCHMARK(BM_ConnectionPerOperationFloor)->UseRealTime();

}  // namespace
