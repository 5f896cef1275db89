#include "common/process_exit.hpp"

#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace ardun {
[[noreturn]] void exit_process(int code) {
  std::cout.flush();
  std::cerr.flush();
  // Only the output streams: flushing every stream would wait for the lock of stdin,
  // which a thread blocked reading it holds.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}
}  // namespace ardun
