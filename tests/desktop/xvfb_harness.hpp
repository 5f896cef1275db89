#pragma once
// The desktop tests run under a display. Without one, a test runs itself again inside
// xvfb-run (bounded by timeout) with only its own name as the filter.
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace ardun::testing {

inline int run_under_xvfb(const std::string& filter) {
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<std::string> args{"timeout", "-k", "10", "180", "xvfb-run", "-a", "-s", "-screen 0 1600x1000x24",
                                self, "--gtest_filter=" + filter};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "timeout", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

inline bool have_program(const char* name) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    if (std::filesystem::exists(std::filesystem::path(p.substr(start, end - start)) / name)) return true;
    start = end + 1;
  }
  return false;
}

inline bool has_display() {
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

}  // namespace ardun::testing
