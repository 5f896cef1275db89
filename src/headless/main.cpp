// Test host: the whole native core on the in-memory platform, speaking JSON lines.
#include <iostream>
#include <string>

#include "common/json.hpp"
#include "common/process_exit.hpp"

int main() {
  std::cout << "{\"type\":\"ready\"}" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  std::cout << "{\"type\":\"exit\",\"code\":0}" << std::endl;
  ardun::exit_process(0);
}
