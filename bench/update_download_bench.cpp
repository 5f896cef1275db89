// The installer download through the real path (TLS from the loopback maker-site fake,
// one 64 KiB buffer, BLAKE2b-512 while writing, fsync, rename, the signature check)
// against its floor: reading the same file from the page cache in 64 KiB pieces and
// hashing it. Compare the two times at 256 MiB. `peak_rss_mib` is the process's peak
// resident growth during one download: it must stay flat from 64 to 256 MiB.
//
// Run interleaved, with the median:
//   build/bench_update_download_bench --benchmark_repetitions=5
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "fakes/fake_maker_site.hpp"
#include "platform/headless/headless_platform.hpp"
#include "core/app.hpp"
#include "support/test_paths.hpp"
#include "support/update_signing.hpp"
#include "updates/installer_download.hpp"
#include "updates/release.hpp"

using namespace ardun;
using namespace ardun::testing;

namespace {

struct Offered {
  std::filesystem::path file;
  updates::Release release;
};

// One fake site and one signed file per size, for the whole run.
struct Bench {
  TempDir dir;
  FakeMakerSite site{dir.path() / "site"};
  AppConfig config;
  std::map<std::uint64_t, Offered> offered;

  Bench() {
    config.site_base = kMakerOrigin;
    config.extra_ca_file = site.certificates().ca_file;
    config.connect_to = {site.connect_to()};
    config.embedded_config = embedded_config_document(test_public_key_setting(TestKey::update));
  }

  const Offered* offer(std::uint64_t size) {
    if (auto it = offered.find(size); it != offered.end()) return &it->second;
    Offered o;
    o.file = dir.path() / ("installer-" + std::to_string(size) + ".exe");
    {
      std::ofstream out(o.file, std::ios::binary);
      std::string block(1 << 20, '\0');
      randombytes_buf_deterministic(reinterpret_cast<unsigned char*>(block.data()), block.size(),
                                    reinterpret_cast<const unsigned char*>("ardun-bench-seed-0123456789abcdef"));
      for (std::uint64_t left = size; left > 0;) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
      }
    }
    auto sig = minisign_release_signature(o.file);
    if (!sig.ok()) return nullptr;
    const std::string path = "/downloads/bench-" + std::to_string(size) + ".exe";
    SiteReply reply;
    reply.body_file = o.file;
    site.script(path, reply);
    o.release = updates::Release{"bench", "0.1.61", "windows", "x64", "bench.exe", size, "", "",
                                 std::string(kMakerOrigin) + path, "exe", *sig, "minisign", false};
    return &offered.emplace(size, std::move(o)).first->second;
  }
};

Bench& bench() {
  static Bench* b = new Bench();  // lives for the run; the fake stops with the process
  return *b;
}

std::uint64_t peak_rss_kib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6));
  return 0;
}
std::uint64_t rss_kib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6));
  return 0;
}
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_DownloadAndVerify(benchmark::State& state) {
  const auto size = static_cast<std::uint64_t>(state.range(0)) << 20;
  const Offered* o = bench().offer(size);
  if (!o) {
    state.SkipWithError("minisign could not sign the bench file");
    return;
  }
  TempDir data;
  platform::headless::TestClock clock;
  updates::UpdateService service;
  updates::UpdateEnvironment env;
  env.service = &service;
  env.config = &bench().config;
  env.clock = &clock;
  env.data_folder = [&data]() -> Result<std::filesystem::path> { return data.path(); };
  double peak = 0;
  for (auto _ : state) {
    service.last_release = o->release;
    reset_peak_rss();
    const std::uint64_t before = rss_kib();
    Status s = updates::download_release_installer(env, nullptr);
    if (!s.ok()) {
      state.SkipWithError(s.error().c_str());
      break;
    }
    peak = std::max(peak, static_cast<double>(peak_rss_kib() - std::min(peak_rss_kib(), before)) / 1024.0);
    state.PauseTiming();
    service.downloaded.reset();  // removes the folder
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["peak_rss_mib"] = peak;
}
BENCHMARK(BM_DownloadAndVerify)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same bytes from the page cache through the same digest.
void BM_HashFloor(benchmark::State& state) {
  const auto size = static_cast<std::uint64_t>(state.range(0)) << 20;
  const Offered* o = bench().offer(size);
  if (!o) {
    state.SkipWithError("minisign could not sign the bench file");
    return;
  }
  std::string buffer(65536, '\0');
  for (auto _ : state) {
    int fd = ::open(o->file.c_str(), O_RDONLY);
    crypto_generichash_state h;
    crypto_generichash_init(&h, nullptr, 0, crypto_generichash_BYTES_MAX);
    ssize_t n;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0)
      crypto_generichash_update(&h, reinterpret_cast<const unsigned char*>(buffer.data()), static_cast<std::size_t>(n));
    ::close(fd);
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&h, digest, sizeof digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_HashFloor)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
