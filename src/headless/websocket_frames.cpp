/*
 * Builds the server's half of a WebSocket connection: the handshake answer, outgoing frames, and a
 * reader that turns chunks of client bytes into whole messages. Bytes go in through `feed`, and
 * the caller then calls `next` until it gives none, since one chunk may hold several frames or
 * only part of one. `offset_` marks the first unread byte of `buffer_`, while `message_` gathers
 * text fragments across calls. Once `done_` is set, `next` yields nothing more.
 */
#include "headless/websocket_frames.hpp"

#include <openssl/evp.h>

#include "common/crypto.hpp"
#include "common/text.hpp"

namespace ardun::headless::ws {

static constexpr std::string_view kHandshakeGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

std::string accept_key(std::string_view client_key) {
  std::string input(client_key);
  input += kHandshakeGuid;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // SHA-1 fills 20 bytes, which become 28 base64 characters; a failed digest gives an empty
  // string.
  if (EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha1(), nullptr) != 1) return {};
  return base64_standard(std::string_view(reinterpret_cast<const char*>(digest), length));
}

bool valid_client_key(std::string_view client_key) {
  auto decoded = decode_base64_standard(client_key);
  return decoded.ok() && decoded->size() == 16;
}

std::string encode_frame(Opcode op, std::string_view payload) {
  std::string frame;
  // The longest header is 2 bytes plus an 8-byte length, hence 10.
  frame.reserve(payload.size() + 10);
  frame.push_back(static_cast<char>(0x80 | static_cast<std::uint8_t>(op)));
  std::size_t n = payload.size();
  if (n < 126) {
    frame.push_back(static_cast<char>(n));
  } else if (n <= 0xFFFF) {
    // 126 announces a 16-bit length, high byte first: a payload of 300 bytes gives 126, 0x01,
    // 0x2C.
    frame.push_back(static_cast<char>(126));
    frame.push_back(static_cast<char>((n >> 8) & 0xFF));
    frame.push_back(static_cast<char>(n & 0xFF));
  } else {
    frame.push_back(static_cast<char>(127));
    for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((std::uint64_t(n) >> shift) & 0xFF));
  }
  frame.append(payload.data(), payload.size());
  return frame;
}

std::string encode_close(std::uint16_t code, std::string_view reason) {
  std::string payload;
  // The code takes two bytes, high byte first (1000 is 0x03 0xE8), which leaves 123 of the 125 for
  // the reason.
  payload.push_back(static_cast<char>(code >> 8));
  payload.push_back(static_cast<char>(code & 0xFF));
  // A control frame carries at most 125 bytes; cut the reason on a character boundary.
  payload += utf8_prefix_bytes(reason, 123);
  return encode_frame(Opcode::close, payload);
}

std::optional<Incoming> MessageReader::fail(std::uint16_t code, std::string why) {
  done_ = true;
  buffer_.clear();
  offset_ = 0;
  return Incoming{Incoming::Kind::fail, std::move(why), code};
}

std::optional<Incoming> MessageReader::next() {
  while (!done_) {
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(buffer_[offset_ + i]); };
    std::size_t available = buffer_.size() - offset_;
    // Leaving the loop for want of bytes consumes nothing, so the next call parses the same frame
    // again from its first byte.
    if (available < 2) break;
    bool fin = (byte(0) & 0x80) != 0;
    std::uint8_t op = byte(0) & 0x0F;
    bool masked = (byte(1) & 0x80) != 0;
    std::uint64_t length = byte(1) & 0x7F;
    std::size_t header = 2;
    if ((byte(0) & 0x70) != 0) return fail(kCloseProtocolError, "reserved bits set");
    bool control = (op & 0x08) != 0;
    if (op != 0 && op != 1 && op != 2 && op != 8 && op != 9 && op != 10)
      return fail(kCloseProtocolError, "unknown opcode");
    // `length` is still the raw 7-bit field here, so the markers 126 and 127 are refused for
    // control frames too.
    if (control && (!fin || length > 125)) return fail(kCloseProtocolError, "control frame fragmented or too long");
    if (length == 126) {
      if (available < 4) break;
      length = (std::uint64_t(byte(2)) << 8) | byte(3);
      header = 4;
    } else if (length == 127) {
      if (available < 10) break;
      length = 0;
      for (int i = 0; i < 8; ++i) length = (length << 8) | byte(2 + i);
      header = 10;
      if (length >> 63) return fail(kCloseProtocolError, "frame length out of range");
    }
    if (!masked) return fail(kCloseProtocolError, "client frame not masked");
    // Checked from the header alone, before the payload is awaited, so an oversized message is
    // never buffered up to its announced length. Earlier fragments count as well. The sum cannot
    // wrap, because lengths of 2^63 and above were refused.
    if (!control && length + message_.size() > max_) return fail(kCloseTooBig, "message too big");
    header += 4;
    if (available < header + length) break;

    const std::size_t start = offset_ + header;
    const std::size_t mask_at = start - 4;
    std::string payload = buffer_.substr(start, static_cast<std::size_t>(length));
    // The four mask bytes sit just before the payload and repeat, so payload byte 5 uses mask byte
    // 1.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] ^= buffer_[mask_at + (i & 3)];
    offset_ = start + static_cast<std::size_t>(length);
    if (offset_ == buffer_.size()) {
      buffer_.clear();
      offset_ = 0;
    } else if (offset_ > 65536) {
      // Erasing shifts the remaining bytes, so it waits until more than 64 KiB have been read
      // instead of running for each small frame.
      buffer_.erase(0, offset_);
      offset_ = 0;
    }

    // Control frames return from the switch without touching `message_`, so a ping between two
    // fragments leaves the message intact.
    switch (static_cast<Opcode>(op)) {
      case Opcode::ping:
        return Incoming{Incoming::Kind::ping, std::move(payload)};
      case Opcode::pong:
        return Incoming{Incoming::Kind::pong, std::move(payload)};
      case Opcode::close: {
        // A close body is empty or starts with a two-byte code; one byte can be neither.
        if (payload.size() == 1) return fail(kCloseProtocolError, "close frame with a one-byte body");
        std::uint16_t code = 1005;
        std::string reason;
        if (payload.size() >= 2) {
          code = static_cast<std::uint16_t>((std::uint8_t(payload[0]) << 8) | std::uint8_t(payload[1]));
          reason = payload.substr(2);
          if (!is_valid_utf8(reason)) return fail(kCloseInvalidText, "close reason is not UTF-8");
        }
        done_ = true;
        return Incoming{Incoming::Kind::close, std::move(reason), code};
      }
      case Opcode::binary:
        return fail(kCloseUnsupportedData, "binary messages are not accepted");
      case Opcode::text:
        if (in_message_) return fail(kCloseProtocolError, "new message inside a fragmented one");
        message_ = std::move(payload);
        in_message_ = true;
        break;
      case Opcode::continuation:
        if (!in_message_) return fail(kCloseProtocolError, "continuation without a message");
        message_ += payload;
        break;
    }
    if (fin) {
      in_message_ = false;
      std::string text = std::move(message_);
      message_.clear();
      // Only the joined text is checked, because a fragment may end in the middle of a character.
      if (!is_valid_utf8(text)) return fail(kCloseInvalidText, "text message is not UTF-8");
      return Incoming{Incoming::Kind::text, std::move(text)};
    }
  }
  return std::nullopt;
}

}  // namespace ardun::headless::ws
