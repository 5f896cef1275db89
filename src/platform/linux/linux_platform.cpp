/*
 * Finds the user's folders from environment variables, wraps the standard clocks and starts
 * programs without waiting for them. Both openers go through spawn_detached, so a failed start
 * comes back as a Status, while the program's own exit code is dropped.
 */
#include "platform/linux/linux_platform.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace ardun::platform::linux_desktop {

static Result<std::filesystem::path> xdg_dir(const char* var, const char* fallback) {
  const char* value = std::getenv(var);
  // An empty value fails this test like an unset one. With XDG_DATA_HOME=data and HOME=/home/u the
  // result is /home/u/.local/share.
  if (value && value[0] == '/') return std::filesystem::path(value);
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') return err(std::string("unknown path: neither ") + var + " nor HOME is set");
  return std::filesystem::path(home) / fallback;
}

Result<std::filesystem::path> XdgFolders::roaming_app_data() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }
Result<std::filesystem::path> XdgFolders::local_app_data() { return xdg_dir("XDG_STATE_HOME", ".local/state"); }

std::chrono::system_clock::time_point SystemClock::system_now() { return std::chrono::system_clock::now(); }
std::chrono::steady_clock::time_point SystemClock::monotonic_now() { return std::chrono::steady_clock::now(); }
void SystemClock::sleep_for(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

Status spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return err("no program to start");
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp returns the error number instead of setting errno, hence strerror(rc).
  int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (rc != 0) return err("failed to start " + argv[0] + ": " + std::strerror(rc));
  // An ended child stays a zombie until it is waited for. The thread outlives this call, so it
  // copies `pid`.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

Status SpawnOpener::open_url(const std::string& url) { return spawn_detached({program_, url}); }
Status SpawnOpener::open_folder(const std::filesystem::path& folder) {
  return spawn_detached({program_, folder.string()});
}

}  // namespace ardun::platform::linux_desktop
