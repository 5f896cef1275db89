// A local task change through the real command path (argument decoding, the hand-over
// to the blocking pool, account lock and guard, one immediate transaction for the task
// and its queue row, the diagnostic lines, the answer) against the work-equivalent floor:
// the same two rows written on an open connection of a store with the same schema
// (indexes and triggers), same synchronous setting. Also against the bare floor, one
// insert in its own transaction. All three run in turn in one loop (A B C A B C), so
// the ratios hold under a changing machine load; the figures are medians.
// A third runs the command with consent given and a ready sender.
// A second benchmark makes 100,000 changes and reports the largest WAL seen.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <vector>

#include "analytics/analytics_service.hpp"
#include "bench_account.hpp"
#include "bench_figures.hpp"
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

  std::filesystem::path store_path() {
    return account_cache_path(tmp.path() / "roaming" / kAppIdentifier, "bench-sub");
  }
};

void must(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "bench setup failed: %s\n", what);
    std::abort();
  }
}

// A store of the same schema, prepared by the real first open, then written directly.
struct WorkFloor {
  bench::BenchAccount account{1};
  sqlite::Connection conn;
  sqlite::Statement task, queue, begin, commit;
  std::int64_t n = 0;

  WorkFloor() {
    must(open_account_cache(account.app).ok(), "floor store");
    auto path = account_cache_path(account.tmp.path() / "roaming" / kAppIdentifier, "bench-sub");
    auto c = sqlite::Connection::open(path, sqlite::read_write_create_flags());
    must(c.ok(), "floor open");
    conn = std::move(c).value();
    must(conn.exec("PRAGMA synchronous=FULL;").ok(), "floor synchronous");
    task = sqlite::Statement::prepare(
               conn, "INSERT INTO tasks (id, task_list_id, title, notes, due, status, parent, position, completed, "
                     "completed_at, raw_json, updated_at, last_synced_at) "
                     "VALUES (?1, 'L1', 'Buy milk', 'two litres', NULL, 'needsAction', NULL, NULL, 0, NULL, ?2, "
                     "'1700000000', '1700000000')")
               .value();
    queue = sqlite::Statement::prepare(
                conn, "INSERT INTO pending_queue (operation, local_id, task_list_id, task_id, task_title, "
                      "payload_json, created_at, attempt_count, sync_status, operation_id, google_data_sub) "
                      "VALUES ('create_task', ?1, 'L1', NULL, 'Buy milk', "
                      "'{\"task_list_id\":\"L1\",\"title\":\"Buy milk\",\"notes\":\"two litres\"}', "
                      "'1700000000', 0, 'waiting', ?2, 'bench-sub')")
                .value();
    begin = sqlite::Statement::prepare(conn, "BEGIN IMMEDIATE").value();
    commit = sqlite::Statement::prepare(conn, "COMMIT").value();
  }

  void once() {
    const std::string id = "local-floor" + std::to_string(++n);
    const std::string raw = R"({"id":")" + id +
                            R"(","task_list_id":"L1","title":"Buy milk","notes":"two litres","due":null,)"
                            R"("status":"needsAction","parent":null,"position":null,"completed":false,)"
                            R"("completed_at":null})";
    must(begin.run().ok(), "floor begin");
    must(task.bind_text(1, id).ok() && task.bind_text(2, raw).ok() && task.run().ok(), "floor task");
    must(queue.bind_text(1, id).ok() && queue.bind_text(2, "op" + std::to_string(n)).ok() && queue.run().ok(),
         "floor queue");
    must(commit.run().ok(), "floor commit");
    for (auto* s : {&begin, &task, &queue, &commit}) s->reset();
  }
};

// One insert in its own immediate transaction on a bare WAL database.
struct BareFloor {
  ardun::testing::TempDir tmp;
  sqlite::Connection conn;
  sqlite::Statement insert, begin, commit;

  BareFloor() {
    auto c = sqlite::Connection::open(tmp.path() / "floor.sqlite3", sqlite::read_write_create_flags());
    must(c.ok(), "bare open");
    conn = std::move(c).value();
    must(conn.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;").ok() &&
             conn.exec("CREATE TABLE rows (id INTEGER PRIMARY KEY AUTOINCREMENT, payload TEXT NOT NULL)").ok(),
         "bare schema");
    insert = sqlite::Statement::prepare(conn, "INSERT INTO rows (payload) VALUES (?1)").value();
    begin = sqlite::Statement::prepare(conn, "BEGIN IMMEDIATE").value();
    commit = sqlite::Statement::prepare(conn, "COMMIT").value();
  }

  void once() {
    must(begin.run().ok() && insert.bind_text(1, R"({"task_list_id":"L1","title":"Buy milk"})").ok() &&
             insert.run().ok() && commit.run().ok(),
         "bare insert");
    for (auto* s : {&begin, &insert, &commit}) s->reset();
  }
};

void BM_P1_LocalChangeVsFloor(benchmark::State& state) {
  BenchHost host;
  WorkFloor work;
  BareFloor bare;
  const Json args = {{"input", {{"task_list_id", "L1"}, {"title", "Buy milk"}, {"notes", "two litres"}}},
                     {"expectedContext", kContext},
                     {"analytics", {{"entry_point", "main_button"}}}};
  std::vector<double> command, floor, single;
  for (auto _ : state) {
    const double c = bench::seconds_of([&] {
      auto r = host.invoke("sync_create_task", args);
      must(r.ok(), "create");
    });
    command.push_back(c);
    floor.push_back(bench::seconds_of([&] { work.once(); }));
    single.push_back(bench::seconds_of([&] { bare.once(); }));
    state.SetIterationTime(c);
  }
  host.app.runtime().wait_idle();
  const double to_floor = bench::median(command) / bench::median(floor);
  const double to_bare = bench::median(command) / bench::median(single);
  state.counters["command_us"] = bench::median(command) * 1e6;
  state.counters["floor_us"] = bench::median(floor) * 1e6;
  state.counters["bare_us"] = bench::median(single) * 1e6;
  state.counters["ratio_to_floor"] = to_floor;
  state.counters["ratio_to_bare"] = to_bare;
  bench::print_figure("P1", "local change / same two rows on an open connection", to_floor, "<=", 1.5,
                      command.size());
  bench::print_figure("P1b", "local change / bare one-row commit (reported)", to_bare, "", 0, command.size());
}
BENCHMARK(BM_P1_LocalChangeVsFloor)->Iterations(1500)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The change with consent given and a ready sender: each create also validates, builds
// and posts its two analytics events.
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

// 100,000 changes through the change's body; the WAL must stay bounded (auto-checkpoint
// with connections kept open between changes).
void BM_P1_WalAfterManyChanges(benchmark::State& state) {
  const auto changes = state.range(0);
  double largest = 0, last = 0;
  for (auto _ : state) {
    BenchHost host;
    const auto wal = std::filesystem::path(host.store_path().string() + "-wal");
    const CreateTaskInput input{"L1", "Buy milk", "two litres", std::nullopt, std::nullopt, std::nullopt};
    const AccountExpectation expected{"bench-sub", 0};
    const MutationAnalytics analytics{std::nullopt, "main_button", "task", "main"};
    for (std::int64_t i = 0; i < changes; ++i) {
      must(create_task_job(host.app, input, analytics, expected).ok(), "create");
      if (i % 500 == 0 || i == changes - 1) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(wal, ec);
        if (!ec) largest = std::max(largest, static_cast<double>(size));
        last = ec ? 0 : static_cast<double>(size);
      }
    }
    host.app.runtime().wait_idle();
  }
  state.counters["wal_largest_mb"] = largest / 1e6;
  state.counters["wal_last_mb"] = last / 1e6;
  bench::print_figure("P1w", "largest WAL over " + std::to_string(changes) + " changes, MB", largest / 1e6, "<=",
                      4.2, 1);
}
BENCHMARK(BM_P1_WalAfterManyChanges)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
