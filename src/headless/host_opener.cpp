#include "headless/host_opener.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace ardun::headless {

// Like the desktop's detached start, but the program's standard output goes to our
// standard error and its input is empty: only protocol lines may reach our stdout.
static Status spawn_browser(const std::string& program, const std::string& url) {
  std::vector<char*> args = {const_cast<char*>(program.c_str()), const_cast<char*>(url.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 2, 1);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return err("failed to start " + program + ": " + std::strerror(rc));
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

Status HostOpener::open_url(const std::string& url) {
  ARDUN_TRY(recorded_.open_url(url));
  out_.opened_url(url);
  if (browser_) return spawn_browser(*browser_, url);
  return {};
}

Status HostOpener::open_folder(const std::filesystem::path& folder) {
  ARDUN_TRY(recorded_.open_folder(folder));
  out_.opened_folder(folder.string());
  return {};
}

}  // namespace ardun::headless
