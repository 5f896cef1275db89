// The WebSocket framing of the host's page bridge: handshake key, client frames in and
// server frames out.
#include <gtest/gtest.h>

#include "headless/websocket_frames.hpp"

namespace ardun::headless::ws {
namespace {

// A client frame: masked with `mask`, FIN and opcode as given.
std::string client_frame(std::uint8_t first_byte, std::string_view payload, std::string mask = "\x37\xfa\x21\x3d") {
  std::string f;
  f.push_back(static_cast<char>(first_byte));
  std::size_t n = payload.size();
  // The second byte carries the mask bit 0x80 and a 7-bit length. 126 announces a two-byte length
  // and 127 an eight-byte one, high byte first. A payload of 300 bytes gives 0xFE 0x01 0x2C.
  if (n < 126) {
    f.push_back(static_cast<char>(0x80 | n));
  } else if (n <= 0xFFFF) {
    f.push_back(static_cast<char>(0x80 | 126));
    f.push_back(static_cast<char>(n >> 8));
    f.push_back(static_cast<char>(n & 0xFF));
  } else {
    f.push_back(static_cast<char>(0x80 | 127));
    // The cast to 64 bits keeps the shift by 56 defined even where size_t has only 32.
    for (int s = 56; s >= 0; s -= 8) f.push_back(static_cast<char>((std::uint64_t(n) >> s) & 0xFF));
  }
  f += mask;
  // The four mask bytes repeat over the payload, as i & 3 is i modulo 4. With the default mask,
  // 'H' (0x48) goes out as 0x48 ^ 0x37 = 0x7F.
  for (std::size_t i = 0; i < n; ++i) f.push_back(static_cast<char>(payload[i] ^ mask[i & 3]));
  return f;
}

// Takes messages until next() has none to give, which happens both when more bytes are needed and
// when reading has ended.
std::vector<Incoming> read_all(MessageReader& r) {
  std::vector<Incoming> out;
  while (auto m = r.next()) out.push_back(*m);
  return out;
}

TEST(WebSocketFrames, AcceptKeyOfTheProtocolsExampleAndKeyShape) {
  EXPECT_EQ(accept_key("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  EXPECT_TRUE(valid_client_key("dGhlIHNhbXBsZSBub25jZQ=="));
  EXPECT_FALSE(valid_client_key(""));
  EXPECT_FALSE(valid_client_key("c2hvcnQ="));  // 5 bytes
  // This text has 24 characters, the same length as a good key, so a check of the length alone
  // would let it through.
  EXPECT_FALSE(valid_client_key("not base64 at all!!!!!=="));
}

TEST(WebSocketFrames, MaskedHelloFromTheProtocolsExample) {
  MessageReader r(1024);
  // Two header bytes, four mask bytes and five of payload make the 11. 0x81 is a final text frame,
  // and 0x85 is the mask bit with length 5.
  r.feed(std::string("\x81\x85\x37\xfa\x21\x3d\x7f\x9f\x4d\x51\x58", 11));
  auto m = r.next();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->kind, Incoming::Kind::text);
  EXPECT_EQ(m->payload, "Hello");
  EXPECT_FALSE(r.next());
}

TEST(WebSocketFrames, FragmentsJoinAroundAPingAndArriveByteByByte) {
  std::string long_text(70000, 'x');
  std::string mid(300, 'm');
  // Seven frames, six messages: 0x01 opens a text without FIN and 0x80 ends it, with the ping 0x89
  // in between. The 300 and 70000 byte texts bring in the two longer length forms.
  std::string stream = client_frame(0x01, "Hel") + client_frame(0x89, "are you there") + client_frame(0x80, "lo") +
                       client_frame(0x81, mid) + client_frame(0x81, long_text) + client_frame(0x8A, "") +
                       client_frame(0x81, "\xe4\xbd\xa0\xe5\xa5\xbd");
  MessageReader r(1 << 20);
  std::vector<Incoming> got;
  // Feeding single bytes splits the stream at every possible place, inside headers, lengths and
  // masks as well as payloads.
  for (char c : stream) {
    r.feed(std::string_view(&c, 1));
    for (auto& m : read_all(r)) got.push_back(std::move(m));
  }
  ASSERT_EQ(got.size(), 6u);
  // The ping comes out first although "Hel" was sent before it, because the text is complete only
  // once "lo" arrives.
  EXPECT_EQ(got[0].kind, Incoming::Kind::ping);
  EXPECT_EQ(got[0].payload, "are you there");
  EXPECT_EQ(got[1].payload, "Hello");
  EXPECT_EQ(got[2].payload, mid);
  EXPECT_EQ(got[3].payload, long_text);
  EXPECT_EQ(got[4].kind, Incoming::Kind::pong);
  EXPECT_EQ(got[5].payload, "\xe4\xbd\xa0\xe5\xa5\xbd");
}

TEST(WebSocketFrames, CloseCarriesCodeAndReasonAndEndsReading) {
  MessageReader r(1024);
  // 0x03E8 is 1000, high byte first. The code stays in a literal of its own because "\xe8bye"
  // would read the b as another hex digit.
  r.feed(client_frame(0x88, std::string("\x03\xe8", 2) + "bye") + client_frame(0x81, "after"));
  auto m = r.next();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->kind, Incoming::Kind::close);
  EXPECT_EQ(m->code, 1000);
  EXPECT_EQ(m->payload, "bye");
  EXPECT_FALSE(r.next());

  MessageReader empty(1024);
  empty.feed(client_frame(0x88, ""));
  auto e = empty.next();
  ASSERT_TRUE(e);
  // 1005 is the protocol's value for a close without a status code. It is only reported to the
  // reader and is not sent in a frame.
  EXPECT_EQ(e->code, 1005);
}

TEST(WebSocketFrames, BrokenStreamsFailWithTheirCloseCode) {
  std::string unmasked("\x81\x05Hello", 7);
  // Each stream breaks one rule: 0xC1 is 0x81 with a reserved bit set, and 0x09 is a ping without
  // FIN. The long ping is over the reader's size limit as well, yet has to fail as a protocol
  // error.
  struct Case {
    const char* what;
    std::string bytes;
    std::uint16_t code;
  } cases[] = {
      {"unmasked client frame", unmasked, kCloseProtocolError},
      {"reserved bit", client_frame(0xC1, "x"), kCloseProtocolError},
      {"unknown opcode", client_frame(0x83, "x"), kCloseProtocolError},
      {"fragmented ping", client_frame(0x09, "x"), kCloseProtocolError},
      {"long ping", client_frame(0x89, std::string(126, 'p')), kCloseProtocolError},
      {"continuation first", client_frame(0x80, "x"), kCloseProtocolError},
      {"text inside text", client_frame(0x01, "a") + client_frame(0x81, "b"), kCloseProtocolError},
      {"one-byte close", client_frame(0x88, "\x03"), kCloseProtocolError},
      {"binary", client_frame(0x82, "x"), kCloseUnsupportedData},
      {"bad UTF-8", client_frame(0x81, "\xc3\x28"), kCloseInvalidText},
      {"UTF-8 split badly", client_frame(0x01, "\xe4\xbd") + client_frame(0x80, "x"), kCloseInvalidText},
      {"too big", client_frame(0x81, std::string(65, 'x')), kCloseTooBig},
      {"too big in fragments", client_frame(0x01, std::string(40, 'x')) + client_frame(0x80, std::string(40, 'x')),
       kCloseTooBig},
  };
  for (const auto& c : cases) {
    // With a limit of 64, a text of 65 bytes is one too long. Two fragments of 40 each fit alone
    // but come to 80, so the limit has to cover the joined message.
    MessageReader r(64);
    r.feed(c.bytes + client_frame(0x81, "later"));
    auto m = r.next();
    ASSERT_TRUE(m) << c.what;
    EXPECT_EQ(m->kind, Incoming::Kind::fail) << c.what;
    EXPECT_EQ(m->code, c.code) << c.what;
    // The "later" frame is well formed, so getting nothing here shows that a failure ends reading
    // for good.
    EXPECT_FALSE(r.next()) << c.what;
  }
}

TEST(WebSocketFrames, ServerFramesUseTheShortestLengthForm) {
  // The sizes sit on both sides of each switch of length form: 125 to 126 and 65535 to 65536. The
  // headers are given with a length because a plain literal would end at its first zero byte.
  struct Case {
    std::size_t size;
    std::string header;
  } cases[] = {
      {0, std::string("\x81\x00", 2)},
      {125, std::string("\x81\x7d", 2)},
      {126, std::string("\x81\x7e\x00\x7e", 4)},
      {65535, std::string("\x81\x7e\xff\xff", 4)},
      {65536, std::string("\x81\x7f\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
  };
  for (const auto& c : cases) {
    std::string frame = encode_frame(Opcode::text, std::string(c.size, 'a'));
    EXPECT_EQ(frame.substr(0, c.header.size()), c.header) << c.size;
    // Header plus payload is the whole frame, so there is no room for a mask: server frames go out
    // unmasked.
    EXPECT_EQ(frame.size(), c.header.size() + c.size) << c.size;
  }
  EXPECT_EQ(encode_close(1000), std::string("\x88\x02\x03\xe8", 4));
  // A long reason is cut to fit a control frame, never inside a character.
  std::string close = encode_close(1002, std::string(60, 'a') + std::string(30, 'x') + "\xe4\xbd\xa0\xe5\xa5\xbd" +
                                             std::string(40, 'z'));
  // A control frame holds at most 125 bytes, two of which are the code, so 123 remain for the
  // reason. The one above has 60 + 30 + 6 + 40 = 136.
  EXPECT_LE(close.size(), 2u + 125u);
  EXPECT_EQ(static_cast<unsigned char>(close[1]), close.size() - 2);
}

}  // namespace
}  // namespace ardun::headless::ws
