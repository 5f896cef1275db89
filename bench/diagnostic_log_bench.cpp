// The diagnostic write of a small event against the floor of the same append done bare
// (open, write one line, close) on the same disk.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "platform/headless/headless_platform.hpp"
#include "core/app.hpp"
#include "support/test_paths.hpp"
#include "core/diagnostic_log.hpp"

using namespace ardun;

namespace {

struct BenchHost {
  ardun::testing::TempDir tmp;
  platform::headless::Folders folders{tmp.path() / "roaming", tmp.path() / "local"};
  platform::headless::TestClock clock;
  platform::headless::RecordingOpener opener;
  platform::headless::RecordingEvents events;
  App app{platform::Platform{&folders, &clock, &opener, &events}, AppConfig{}};
};

Json small_details() {
  return Json{{"queue_id", 12}, {"operation", "update_task"}, {"task_id", "AbCdEfGhIjKlMnOp"}, {"attempt", 1},
              {"task_title", "dropped by the sanitiser"}};
}

void BM_DiagnosticWriteSmallEvent(benchmark::State& state) {
  BenchHost host;
  for (auto _ : state) write_diagnostic_event(host.app, "queue_item_syncing", small_details());
  host.app.runtime().wait_idle();
}
BENCHMARK(BM_DiagnosticWriteSmallEvent);

// The floor: the same line appended with no sanitiser, lock or folder work.
void BM_BareAppendFloor(benchmark::State& state) {
  BenchHost host;
  auto folder = *resolve_app_data_folder(host.app);
  std::filesystem::create_directories(folder);
  const auto path = folder / kDiagnosticLogFileName;
  const std::string line =
      "{\"details\":{\"attempt\":1,\"operation\":\"update_task\",\"queue_id\":12,\"task_id\":\"AbCdEfGhIjKlMnOp\"},"
      "\"event\":\"queue_item_syncing\",\"timestamp\":\"1700000000\"}\n";
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    benchmark::DoNotOptimize(::write(fd, line.data(), line.size()));
    ::close(fd);
  }
}
BENCHMARK(BM_BareAppendFloor);

}  // namespace
