// The permission check and the command match on every front-end call: a sorted,
// build-time table and a length bucket, against a floor of one plain string comparison.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "shell/commands/command_table.hpp"
#include "shell/permissions.hpp"

namespace {

std::vector<std::string> keys() {
  std::vector<std::string> out;
  for (const auto& e : ardun::commands::permission_table()) out.emplace_back(e.key);
  out.push_back("Sync_create_task");
  out.push_back("");
  return out;
}

void BM_floor_one_compare(benchmark::State& state) {
  auto all = keys();
  std::string probe = "sync_create_task";
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(all[i] == probe);
    i = (i + 1) % all.size();
  }
}
BENCHMARK(BM_floor_one_compare);

void BM_permission_check(benchmark::State& state) {
  auto all = keys();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ardun::commands::command_permitted(all[i], "quick-add"));
    i = (i + 1) % all.size();
  }
}
BENCHMARK(BM_permission_check);

void BM_command_match(benchmark::State& state) {
  auto all = keys();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ardun::commands::find_command_handler(all[i]));
    i = (i + 1) % all.size();
  }
}
BENCHMARK(BM_command_match);

}  // namespace
