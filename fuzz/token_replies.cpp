// The token endpoint's reply and the user information reply; the first byte picks one.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "google_tasks/token_replies.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) (void)ardun::parse_google_user_info(body);
  else (void)ardun::parse_token_response(body);
  return 0;
}
