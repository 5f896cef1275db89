// The headless core's memory with 10,000 cached tasks: the test host (ardun-headless,
// next to this program) signs in on the fake Google, syncs 10,000 tasks in 20 lists and
// answers the snapshot; its peak resident set (VmHWM) is read before it ends.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_figures.hpp"
#include "common/json.hpp"
#include "fakes/fake_google.hpp"
#include "fakes/fake_tasks_api.hpp"
#include "support/signed_in_credentials.hpp"
#include "support/test_paths.hpp"

extern char** environ;

using namespace ardun;
using namespace ardun::testing;

namespace {

// A child speaking JSON lines; every wait is bounded.
class Host {
 public:
  // Starts args[0], taken as a path with no PATH search, with pipes on its standard input and
  // output; standard error stays shared.
  explicit Host(std::vector<std::string> args) {
    int in[2], out[2];
    // Close-on-exec keeps the original pipe ends out of the child, while the copies made as 0 and
    // 1 survive. Otherwise the child would hold the write end of its own input and never see it
    // close.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    // With its own copy of the write end gone, the parent reads end of file once the child exits.
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~Host() {
    if (in_ >= 0) close(in_);
    if (pid_ > 0) {
      // Killed rather than left to finish, then reaped so that no zombie stays between iterations.
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
  }

  void send(const Json& line) {
    std::string text = line.dump() + "\n";
    if (write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
  }

  // The next line whose "type" is `type` (and "id" is `id` when given).
  Json wait_for(const std::string& type, const Json& id = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
      auto nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        // Exceptions are off: text that is not JSON gives a discarded value, which fails the
        // object test below and is dropped.
        Json line = Json::parse(buffer_.substr(0, nl), nullptr, false);
        buffer_.erase(0, nl + 1);
        // A line that does not match is lost, so replies must be awaited in the order they arrive.
        if (line.is_object() && line.value("type", "") == type && (id.is_null() || line["id"] == id)) return line;
        continue;
      }
      pollfd p{out_, POLLIN, 0};
      // Waking after at most a second lets the loop test the deadline again when the child is
      // silent.
      if (poll(&p, 1, 1000) <= 0) continue;
      char buf[65536];
      ssize_t n = read(out_, buf, sizeof buf);
      // End of file or an error ends the wait at once instead of running out the 120 seconds.
      if (n <= 0) break;
      buffer_.append(buf, static_cast<std::size_t>(n));
    }
    std::fprintf(stderr, "the host gave no %s line\n", type.c_str());
    std::abort();
  }

  // Needs the child alive, as a zombie's status has no VmHWM line and would give 0. For "VmHWM:
  // 35840 kB" the number parse skips the blanks and stops at the unit, giving 35840.
  std::uint64_t peak_rss_kib() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6));
    return 0;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string buffer_;
};

std::string host_binary() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (self.parent_path() / "ardun-headless").string();
}

void BM_P4_HeadlessPeakRss10000Tasks(benchmark::State& state) {
  // The child inherits this environment, so it is changed before the first Host is made.
  unsetenv("GOOGLE_TASKS_CLIENT_ID");
  unsetenv("GOOGLE_TASKS_CLIENT_SECRET");
  clear_proxy_environment();
  FakeGoogle google;
  FakeTasksApi api{google};
  google.script("POST", "/token",
                FakeReply::json(200, R"({"access_token":"fake-tasks-token","expires_in":3600,"token_type":"Bearer"})"));
  google.script("GET", "/v1/userinfo", FakeReply::json(200, R"({"sub":"sub-1","name":"Ada","email":"ada@example.com"})"));
  api.set_page_size(100, 100);
  for (int l = 0; l < 20; ++l) {
    const std::string list = "list-" + std::to_string(l);
    api.add_list(list, "List " + std::to_string(l));
    for (int t = 0; t < 500; ++t) {
      FakeTask task = fake_task(list + "-task-" + std::to_string(t), "Task number " + std::to_string(t));
      task.notes = "Some notes for the task";
      api.add_task(list, std::move(task));
    }
  }
  std::vector<double> peaks_mib;
  std::size_t tasks = 0;
  for (auto _ : state) {
    // A new folder gives each host its own empty store; declared before the host, it is removed
    // only after the child is dead.
    TempDir dir;
    const auto credentials = dir.path() / "credentials.json";
    write_signed_in_credentials(credentials);
    Host host({host_binary(), "--google-base", google.base_url(), "--credentials", credentials.string(),
               "--roaming-base", (dir.path() / "roaming").string(), "--local-base", (dir.path() / "local").string()});
    host.wait_for("ready");
    host.send({{"id", 1}, {"window", "main"}, {"cmd", "sync_google_now"}, {"args", Json::object()}});
    Json synced = host.wait_for("reply", 1);
    host.send({{"id", 2}, {"window", "main"}, {"cmd", "sync_cached_snapshot"}, {"args", Json::object()}});
    Json snapshot = host.wait_for("reply", 2);
    if (!synced.value("ok", false) || synced["value"].value("status", "") != "ok" || !snapshot.value("ok", false)) {
      std::fprintf(stderr, "%s\n", synced.dump().substr(0, 300).c_str());
      state.SkipWithError("the host did not sync");
      return;
    }
    tasks = snapshot["value"]["tasks"].size();
    peaks_mib.push_back(static_cast<double>(host.peak_rss_kib()) / 1024.0);
  }
  state.counters["tasks"] = static_cast<double>(tasks);
  const double peak_mib = bench::median(peaks_mib);
  state.counters["peak_rss_mib"] = peak_mib;
  // The figure is in MB while the counter is in MiB: 35 MiB prints as 36.700, and the goal of 40
  // MB is about 38.1 MiB.
  bench::print_figure("P4", "headless core peak RSS with " + std::to_string(tasks) + " tasks, MB (median)",
                      peak_mib * 1.048576, "<=", 40, peaks_mib.size());
}
// Each iteration measures a new process, because a high-water mark does not fall when memory is
// freed.
BENCHMARK(BM_P4_HeadlessPeakRss10000Tasks)->Iterations(5)->Unit(benchmark::kSecond);

}  // namespace
