#pragma once
// The little of the WebSocket protocol the headless host's page bridge needs, server side:
// the handshake's accept key, text messages (fragmented or not), ping, pong and close.
// Client frames must be masked; binary messages are refused.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ardun::headless::ws {

enum class Opcode : std::uint8_t { continuation = 0, text = 1, binary = 2, close = 8, ping = 9, pong = 10 };

// Close codes this side sends.
inline constexpr std::uint16_t kCloseNormal = 1000;
inline constexpr std::uint16_t kCloseProtocolError = 1002;
inline constexpr std::uint16_t kCloseUnsupportedData = 1003;
inline constexpr std::uint16_t kCloseInvalidText = 1007;
inline constexpr std::uint16_t kCloseTooBig = 1009;

// Base64 of SHA-1 over the client's key and the protocol's fixed GUID.
std::string accept_key(std::string_view client_key);
// A key is the base64 form of 16 bytes.
bool valid_client_key(std::string_view client_key);

// One unmasked frame with FIN set, as a server sends it.
std::string encode_frame(Opcode op, std::string_view payload);
std::string encode_close(std::uint16_t code, std::string_view reason = {});

// What the reader gives back for the bytes fed so far.
struct Incoming {
  enum class Kind { text, ping, pong, close, fail } kind;
  std::string payload;          // text: the whole message; ping/pong: the data; close: the reason
  std::uint16_t code = 0;       // close: the peer's code (1005 when none); fail: the code to close with
};

// Reads client frames from a byte stream and joins fragments into messages. After a
// `fail` or a `close` it reads nothing more.
class MessageReader {
 public:
  explicit MessageReader(std::size_t max_message_bytes) : max_(max_message_bytes) {}

  void feed(std::string_view bytes) { buffer_.append(bytes.data(), bytes.size()); }
  // The next complete message or control frame; none until more bytes arrive.
  std::optional<Incoming> next();

 private:
  std::optional<Incoming> fail(std::uint16_t code, std::string why);

  std::size_t max_;
  std::string buffer_;
  std::size_t offset_ = 0;
  std::string message_;         // fragments of the text message under way
  bool in_message_ = false;
  bool done_ = false;
};

}  // namespace ardun::headless::ws
