#include "common/process_exit.hpp"

#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace ardun {
[[noreturn]] void exit_process(int code) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  _exit(code);
}
}  // namespace ardun
