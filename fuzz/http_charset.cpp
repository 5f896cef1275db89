// A Google reply body decoded by the charset of its Content-Type. The input's first line
// is the Content-Type value, the rest the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/text.hpp"
#include "google_tasks/google_http.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t lf = input.find('\n');
  ardun::GoogleHttpReply reply;
  reply.status = 200;
  if (lf == std::string_view::npos) {
    reply.body = std::string(input);
  } else {
    reply.headers.emplace_back("Content-Type", std::string(input.substr(0, lf)));
    reply.body = std::string(input.substr(lf + 1));
  }
  auto text = reply.text();
  if (text.ok() && !ardun::is_valid_utf8(*text)) std::abort();
  return 0;
}
