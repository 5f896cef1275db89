// The client frames that the page bridge reads, fed in pieces as a socket delivers them.
// The first byte picks the piece size and the message bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/text.hpp"
#include "headless/websocket_frames.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = (data[0] & 0x3F) + 1;
  const std::size_t max = (data[0] & 0x40) ? 8 * 1024 * 1024 : 200;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  ardun::headless::ws::MessageReader reader(max);
  bool ended = false;
  while (!bytes.empty()) {
    const std::size_t n = bytes.size() < piece ? bytes.size() : piece;
    reader.feed(bytes.substr(0, n));
    bytes.remove_prefix(n);
    while (auto message = reader.next()) {
      using Kind = ardun::headless::ws::Incoming::Kind;
      if (ended) std::abort();  // nothing after a close or a failure
      if (message->kind == Kind::text && (message->payload.size() > max || !ardun::is_valid_utf8(message->payload)))
        std::abort();
      if (message->kind == Kind::close || message->kind == Kind::fail) ended = true;
    }
  }
  return 0;
}
