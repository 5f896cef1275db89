#pragma once
// The account a command was prepared for, as the front end last saw it.
#include <cstdint>
#include <string>

namespace ardun {

struct AccountExpectation {
  std::string google_data_sub;
  std::uint64_t account_generation = 0;
};

}  // namespace ardun
