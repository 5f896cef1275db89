// The host's serve mode from outside: the pages, the refusals, and the page bridge over a
// WebSocket against the same dispatcher as stdin.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "headless/websocket_frames.hpp"
#include "shell/commands/command_table.hpp"
#include "support/headless_host.hpp"

namespace ardun::testing {
namespace {

namespace fs = std::filesystem;

// A small built front end, a file beside it that must stay out of reach, and a link out.
class Dist {
 public:
  // The folder served is a subfolder of the temporary one, which leaves room for secret.txt
  // outside it. The link named out points back to the parent, so out/secret.txt is a path below
  // the root that resolves to a file beyond it. The index carries a deferred script in its head
  // because the bridge has to be placed before it.
  Dist() {
    fs::create_directories(root() / "assets");
    write(root() / "index.html",
          "<!doctype html><html><head><link rel=\"stylesheet\" href=\"/assets/s.css\">\n"
          "<script defer src=\"/assets/app.js\"></script></head><body></body></html>\n");
    write(root() / "assets" / "app.js", "console.log('app');\n");
    write(root() / "assets" / "s.css", "body{}\n");
    write(dir_.path() / "secret.txt", "outside\n");
    fs::create_directory_symlink(dir_.path(), root() / "out");
  }
  fs::path root() const { return dir_.path() / "dist"; }

 private:
  // The stream is a temporary, so the file is flushed and closed at the end of the statement,
  // before the host can read it.
  static void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  TempDir dir_;
};

struct Url {
  int port = 0;
  std::string token;
};

Url serving_url(HeadlessHost& host) {
  if (host.serving_url()) {
    const std::string& url = *host.serving_url();
    std::string prefix = "http://127.0.0.1:";
    EXPECT_TRUE(url.starts_with(prefix)) << url;
    std::size_t slash = url.find('/', prefix.size());
    Url u;
    u.port = std::stoi(url.substr(prefix.size(), slash - prefix.size()));
    EXPECT_EQ(url.substr(slash, 8), "/?token=") << url;
    u.token = url.substr(slash + 8);
    return u;
  }
  // Marks the test as failed but still returns a value, port 0 and an empty token, since a
  // function with a result cannot use the ASSERT macros.
  ADD_FAILURE() << "no serving line";
  return {};
}

// A blocking loopback client; every read gives up after two seconds.
class Client {
 public:
  explicit Client(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Set before connecting, so that no later read can hang the test. When it runs out recv
    // returns -1, which the readers treat like a closed stream.
    timeval tv{2, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The result is kept rather than asserted, because a constructor cannot use the ASSERT macros.
    // Callers that care ask connected().
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Client() { ::close(fd_); }
  bool connected() const { return connected_; }

  // Without MSG_NOSIGNAL, writing to a socket the host has closed would raise SIGPIPE and end the
  // whole test program. With it the call returns an error and the assertion fails.
  void send(const std::string& bytes) { ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size())); }

  // Everything until the peer closes (or the time-out).
  std::string read_to_end() {
    // Starts with bytes an earlier read_head may have left over. The clear afterwards gives the
    // moved-from string a definite state.
    std::string out = std::move(buffer_);
    buffer_.clear();
    char chunk[4096];
    while (true) {
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      // Zero means the peer closed, a negative value a time-out or an error. What has come in so
      // far is returned in each case, so a server that keeps the connection open costs two seconds
      // but loses no text.
      if (n <= 0) return out;
      out.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // The response head, leaving what follows in the buffer.
  std::string read_head() {
    // Searches the whole buffer again after each read, because the blank line may be split between
    // two reads.
    while (buffer_.find("\r\n\r\n") == std::string::npos)
      if (!fill()) return {};
    std::size_t end = buffer_.find("\r\n\r\n") + 4;
    std::string head = buffer_.substr(0, end);
    // Only the head is taken out. A frame sent right after the upgrade may have arrived in the
    // same read, and read_frame must still find it.
    buffer_.erase(0, end);
    return head;
  }

  // One server frame: opcode and payload; none on time-out or close of the stream.
  std::optional<std::pair<int, std::string>> read_frame() {
    // Makes sure at least n bytes are buffered. On failure the bytes already received stay where
    // they are, and read_frame erases nothing until the frame is complete.
    auto need = [&](std::size_t n) {
      while (buffer_.size() < n)
        if (!fill()) return false;
      return true;
    };
    if (!need(2)) return std::nullopt;
    // The low four bits are the opcode. The final-fragment bit above them is not looked at, so
    // each frame is taken as a whole message.
    int op = buffer_[0] & 0x0F;
    // The low seven bits are the length itself up to 125, or the marks 126 and 127 for a longer
    // field. The cast is needed because char may be signed.
    std::uint64_t len = static_cast<unsigned char>(buffer_[1]) & 0x7F;
    EXPECT_EQ(static_cast<unsigned char>(buffer_[1]) & 0x80, 0) << "server frames are not masked";
    std::size_t header = 2;
    if (len == 126) {
      if (!need(4)) return std::nullopt;
      // Two bytes in network order: 0x01 0x2C gives 256 + 44 = 300. The payload then starts at
      // byte 4.
      len = (std::uint64_t(static_cast<unsigned char>(buffer_[2])) << 8) | static_cast<unsigned char>(buffer_[3]);
      header = 4;
    } else if (len == 127) {
      if (!need(10)) return std::nullopt;
      len = 0;
      // Eight bytes, most significant first, each shifting the earlier ones up by eight bits. The
      // payload then starts at byte 10.
      for (int i = 0; i < 8; ++i) len = (len << 8) | static_cast<unsigned char>(buffer_[2 + i]);
      header = 10;
    }
    if (!need(header + len)) return std::nullopt;
    std::string payload = buffer_.substr(header, len);
    buffer_.erase(0, header + len);
    return std::make_pair(op, payload);
  }

  // Returns null JSON when no frame came, and a discarded value for text that does not parse.
  // Neither throws, so the caller's comparison reports the failure.
  Json read_message() {
    auto f = read_frame();
    if (!f) return Json();
    EXPECT_EQ(f->first, 1);
    return Json::parse(f->second, nullptr, false);
  }

  // The first byte is given raw, final bit and opcode together, so tests can send text (0x81),
  // close (0x88) and ping (0x89). Passing masked as false builds a frame a server has to refuse.
  void send_frame(int first_byte, const std::string& payload, bool masked = true) {
    std::string f;
    f.push_back(static_cast<char>(first_byte));
    std::size_t n = payload.size();
    std::uint8_t m = masked ? 0x80 : 0;
    // Lengths below 126 fit the second byte. Longer ones use the 16-bit field, so a payload may
    // have at most 65535 bytes; the 64-bit form is not written here.
    if (n < 126) {
      f.push_back(static_cast<char>(m | n));
    } else {
      f.push_back(static_cast<char>(m | 126));
      f.push_back(static_cast<char>(n >> 8));
      f.push_back(static_cast<char>(n & 0xFF));
    }
    std::string mask = "\x11\x22\x33\x44";
    if (masked) f += mask;
    // Byte i is combined with mask byte i modulo 4, and the server undoes it with the same XOR.
    // The length and the mask itself stay in plain form.
    for (std::size_t i = 0; i < n; ++i) f.push_back(masked ? static_cast<char>(payload[i] ^ mask[i & 3]) : payload[i]);
    send(f);
  }
  void send_text(const Json& message) { send_frame(0x81, to_json_text(message)); }

 private:
  // Adds the result of one recv, which may be part of a message or several at once. For that
  // reason the callers loop until they have what they need.
  bool fill() {
    char chunk[4096];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  int fd_ = -1;
  bool connected_ = false;
  std::string buffer_;
};

// The prefix is 9 characters long and the three digits after it are the code, so "HTTP/1.1 404 Not
// Found" gives 404. An empty reply, as after a time-out, gives -1 and matches no expected status.
int status_of(const std::string& response) {
  if (!response.starts_with("HTTP/1.1 ")) return -1;
  return std::stoi(response.substr(9, 3));
}

std::string body_of(const std::string& response) {
  std::size_t at = response.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : response.substr(at + 4);
}

// The accept value checked in open_socket follows from this key by the WebSocket handshake rule,
// so the two constants can only change together.
constexpr const char* kKey = "dGhlIHNhbXBsZSBub25jZQ==";

// The defaults make a valid handshake, so a test can spoil one part at a time. An empty origin
// leaves the header out altogether. Connection lists two values, so the server has to find Upgrade
// within a list.
std::string upgrade_request(const Url& u, const std::string& query, const std::string& origin,
                            const std::string& version = "13", const std::string& key = kKey) {
  std::string r = "GET /__bridge" + query + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(u.port) +
                  "\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\nSec-WebSocket-Version: " + version +
                  "\r\nSec-WebSocket-Key: " + key + "\r\n";
  if (!origin.empty()) r += "Origin: " + origin + "\r\n";
  return r + "\r\n";
}

class ServeMode : public ::testing::Test {
 protected:
  // Each test gets its own host, and with it its own port and token. Origin is built from that
  // port, because the handshake compares it whole. A failed assertion here keeps the test body
  // from running.
  void SetUp() override {
    host_ = std::make_unique<HeadlessHost>(std::vector<std::string>{"--serve-frontend", dist_.root().string()});
    ASSERT_TRUE(host_->ready());
    url_ = serving_url(*host_);
    origin_ = "http://127.0.0.1:" + std::to_string(url_.port);
  }

  // Opens a new connection for each request and reads until the host closes it. The target goes
  // out exactly as written, with no clean-up of dots or escapes as a browser would do.
  std::string get(const std::string& target, const std::string& method = "GET", std::string host_header = "") {
    if (host_header.empty()) host_header = "127.0.0.1:" + std::to_string(url_.port);
    Client c(url_.port);
    EXPECT_TRUE(c.connected());
    c.send(method + " " + target + " HTTP/1.1\r\nHost: " + host_header + "\r\n\r\n");
    return c.read_to_end();
  }

  // An open bridge socket for `window` (none: the default).
  std::unique_ptr<Client> open_socket(const std::string& window = "") {
    auto c = std::make_unique<Client>(url_.port);
    std::string query = "?token=" + url_.token + (window.empty() ? "" : "&window=" + window);
    c->send(upgrade_request(url_, query, origin_));
    // Reads the head only, so events sent straight after the handshake are kept for read_message.
    std::string head = c->read_head();
    EXPECT_EQ(status_of(head), 101) << head;
    EXPECT_NE(head.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos) << head;
    return c;
  }

  // Declared before host_, so the folder is destroyed only after the host serving it is gone.
  Dist dist_;
  std::unique_ptr<HeadlessHost> host_;
  Url url_;
  std::string origin_;
};

TEST_F(ServeMode, ServesThePagesWithTheBridgeBeforeTheBundle) {
  EXPECT_EQ(url_.token.size(), 32u);
  std::string index = get("/?token=" + url_.token);
  ASSERT_EQ(status_of(index), 200) << index;
  std::string body = body_of(index);
  // The page's scripts need the bridge when they start, so its tag has to be inserted ahead of the
  // bundle's.
  std::size_t bridge = body.find("<script src=\"/__bridge.js\"></script>");
  std::size_t bundle = body.find("<script defer src=\"/assets/app.js\">");
  ASSERT_NE(bridge, std::string::npos) << body;
  EXPECT_LT(bridge, bundle);
  EXPECT_NE(index.find("Content-Type: text/html; charset=utf-8"), std::string::npos);
  // Both addresses must give the same page with the bridge in it, not the plain file from the
  // folder.
  EXPECT_EQ(body_of(get("/index.html")), body);

  std::string script = get("/__bridge.js");
  EXPECT_EQ(status_of(script), 200);
  EXPECT_NE(script.find("Content-Type: text/javascript"), std::string::npos);
  EXPECT_NE(body_of(script).find("ardun-bridge-ready"), std::string::npos);
  // The token is in the page's address only, never in what any page can load.
  EXPECT_EQ(script.find(url_.token), std::string::npos);
  EXPECT_EQ(index.find(url_.token), std::string::npos);

  std::string app = get("/assets/app.js");
  EXPECT_EQ(status_of(app), 200);
  EXPECT_EQ(body_of(app), "console.log('app');\n");
  // HEAD gets the status of the GET but no body after the blank line.
  std::string head = get("/assets/app.js", "HEAD");
  EXPECT_EQ(status_of(head), 200);
  EXPECT_EQ(body_of(head), "");
}

TEST_F(ServeMode, RefusesPathsOutOfTheFolderAndOtherRequests) {
  // A well-formed path that leads outside, to a folder or to nothing gets 404, so the answer does
  // not tell which it was. A backslash (%5c), a zero byte (%00) or a broken escape gets 400,
  // another method 405, and a foreign Host header 421.
  struct Case {
    std::string target;
    int status;
    std::string method = "GET";
    std::string host = "";
  } cases[] = {
      {"/../secret.txt", 404},
      {"/assets/../../secret.txt", 404},
      {"/%2e%2e/secret.txt", 404},
      {"/assets/%2E%2E/%2e%2e/secret.txt", 404},
      {"/out/secret.txt", 404},  // through a link that leaves the folder
      {"/assets", 404},
      {"/missing.js", 404},
      {"/assets%5c..%5csecret.txt", 400},
      {"/bad%zzescape", 400},
      {"/nul%00.js", 400},
      {"/", 405, "POST"},
      {"/", 421, "GET", "evil.example:80"},
      {"/assets/app.js", 421, "GET", "localhost:1"},
  };
  for (const auto& c : cases) {
    std::string host = c.host;
    // The row ending in :1 is sent with the host's real port, so its 421 comes from the name
    // localhost alone.
    if (!host.empty() && host.ends_with(":1")) host = "localhost:" + std::to_string(url_.port);
    std::string r = get(c.target, c.method, host);
    EXPECT_EQ(status_of(r), c.status) << c.target << "\n" << r;
    // The word is the content of secret.txt. It must be missing whatever the status, so an error
    // page that leaked the file would fail too.
    EXPECT_EQ(r.find("outside"), std::string::npos) << c.target;
  }
  // A first line that is no HTTP request still gets a proper 400 rather than a dropped connection.
  Client garbage(url_.port);
  garbage.send("this is not HTTP\r\n\r\n");
  EXPECT_EQ(status_of(garbage.read_to_end()), 400);
}

TEST_F(ServeMode, RefusesSocketsWithoutTheTokenOrFromAnotherOrigin) {
  std::string good = "?token=" + url_.token;
  std::string other_token = url_.token;
  // Changes one character and keeps the length. The choice between a and b makes sure the result
  // differs from the real token.
  other_token[0] = other_token[0] == 'a' ? 'b' : 'a';
  // Each row spoils one part of an otherwise good handshake. A wrong token or origin gives 403, an
  // unknown window or malformed key 400, and an old protocol version 426. The origin must match in
  // host and port, and a missing one is refused like a foreign one.
  struct Case {
    const char* what;
    std::string query;
    std::string origin;
    int status;
    std::string version = "13";
    std::string key = kKey;
  } cases[] = {
      {"no token", "", origin_, 403},
      {"empty token", "?token=", origin_, 403},
      {"other token", "?token=" + other_token, origin_, 403},
      {"token prefix", "?token=" + url_.token.substr(0, 31), origin_, 403},
      {"no origin", good, "", 403},
      {"other origin", good, "http://evil.example", 403},
      {"other port", good, "http://127.0.0.1:1", 403},
      {"null origin", good, "null", 403},
      {"unknown window", good + "&window=settings", origin_, 400},
      {"old version", good, origin_, 426, "8"},
      {"bad key", good, origin_, 400, "13", "short"},
  };
  for (const auto& c : cases) {
    Client client(url_.port);
    client.send(upgrade_request(url_, c.query, c.origin, c.version, c.key));
    std::string r = client.read_to_end();
    EXPECT_EQ(status_of(r), c.status) << c.what << "\n" << r;
  }
  // Token and origin are right here but the upgrade headers are missing, so the 400 comes from the
  // request's form.
  Client plain(url_.port);
  plain.send("GET /__bridge" + good + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(url_.port) + "\r\nOrigin: " +
             origin_ + "\r\n\r\n");
  EXPECT_EQ(status_of(plain.read_to_end()), 400);
  // Checked after the refusals, several of which carried the real token in their address, so
  // logging a refused request's address would show up here.
  EXPECT_EQ(host_->stderr_text().find(url_.token), std::string::npos);
}

TEST_F(ServeMode, InvocationsTakeTheStdinPathAndAreAnsweredOnTheirSocket) {
  auto socket = open_socket();
  // Calls the framework refuses, and a handler's own argument check: the socket gets the
  // very answers stdin gets.
  struct Call {
    std::string cmd;
    Json args;
  } calls[] = {
      {"no_such_command_here", Json::object()},
      {"sync_record_diagnostic_event", Json::object()},
      {"sync_record_diagnostic_event", {{"event", 7}, {"details", nullptr}}},
  };
  std::uint64_t id = 1;
  for (const auto& c : calls) {
    // The stdin call goes first and its error becomes the expected text, so the test need not know
    // the wording and fails if the two paths drift apart.
    HostReply expected = host_->invoke("main", c.cmd, c.args);
    ASSERT_TRUE(expected.received);
    socket->send_text({{"kind", "invoke"}, {"id", id}, {"cmd", c.cmd}, {"args", c.args}});
    Json reply = socket->read_message();
    EXPECT_EQ(reply, Json({{"kind", "reply"}, {"id", id}, {"ok", false}, {"error", expected.error}})) << c.cmd;
    ++id;
  }
  // The braces hold two plain numbers, so the JSON library makes an array of them, which is not
  // allowed as args.
  socket->send_text({{"kind", "invoke"}, {"id", 9}, {"cmd", "no_such_command_here"}, {"args", {1, 2}}});
  EXPECT_EQ(socket->read_message(),
            Json({{"kind", "reply"}, {"id", 9}, {"ok", false}, {"error", "invalid invocation: `args` must be a JSON object"}}));
  // Messages that are no invocation are passed over; the next call is still answered.
  socket->send_text({{"kind", "listen"}, {"name", "x"}});
  socket->send_frame(0x81, "not json");
  socket->send_text({{"kind", "invoke"}, {"id", "text id"}, {"cmd", "no_such_command_here"}});
  socket->send_text({{"kind", "invoke"}, {"id", 10}, {"cmd", "no_such_command_here"}});
  // Replies arrive in order, so an answer to one of the three messages before would be read here
  // first and its id would not be 10.
  Json last = socket->read_message();
  EXPECT_EQ(last["id"], 10);
  // Replies go to the socket only; stdout has those of the stdin calls.
  std::size_t replies = 0;
  // Each comparison adds 1 when true. Three calls went through stdin, so a socket reply that was
  // also printed would raise the count.
  for (const Json& line : host_->lines()) replies += line.value("type", "") == "reply";
  EXPECT_EQ(replies, 3u);
}

TEST_F(ServeMode, EventsOfAWindowReachItsSocketsAndStdout) {
  // Opened without a window name, which stands for main, as the events read below show.
  auto main_page = open_socket();
  auto quick = open_socket("quick-add");
  ASSERT_TRUE(host_->host("emit", {{"window", "quick-add"}, {"name", "only-quick"}, {"payload", {{"n", 1}}}}).received);
  ASSERT_TRUE(host_->host("emit", {{"name", "to-all"}, {"payload", "p"}}).received);
  ASSERT_TRUE(host_->host("emit", {{"window", "main"}, {"name", "only-main"}}).received);

  EXPECT_EQ(quick->read_message(), Json({{"kind", "event"}, {"name", "only-quick"}, {"payload", {{"n", 1}}}}));
  EXPECT_EQ(quick->read_message(), Json({{"kind", "event"}, {"name", "to-all"}, {"payload", "p"}}));
  // The first event main reads is to-all, although only-quick was emitted earlier. That shows the
  // quick-add event was not sent to this socket.
  EXPECT_EQ(main_page->read_message(), Json({{"kind", "event"}, {"name", "to-all"}, {"payload", "p"}}));
  // The emit gave no payload, and the page sees null rather than a missing field.
  EXPECT_EQ(main_page->read_message(), Json({{"kind", "event"}, {"name", "only-main"}, {"payload", nullptr}}));

  std::vector<std::pair<std::string, std::string>> printed;
  for (const HostEvent& e : host_->events()) printed.emplace_back(e.window, e.name);
  // Stdout gets one line per window, so the three emits print four lines: to-all appears twice,
  // for main and then for quick-add.
  std::vector<std::pair<std::string, std::string>> expected = {
      {"quick-add", "only-quick"}, {"main", "to-all"}, {"quick-add", "to-all"}, {"main", "only-main"}};
  EXPECT_EQ(printed, expected);

  HostAnswer registered = host_->host("registered", {{"name", "sync_record_diagnostic_event"}});
  EXPECT_EQ(registered.value, true);
  EXPECT_EQ(host_->host("registered", {{"name", "no_such_command_here"}}).value, false);

  // An emit without a name is answered with an error, so the caller is not left waiting.
  HostAnswer refused = host_->host("emit", {{"payload", 1}});
  ASSERT_TRUE(refused.received);
  EXPECT_EQ(refused.error, "host request `emit` needs a non-empty string `name`");
}

TEST_F(ServeMode, PingCloseAndBrokenFrames) {
  auto socket = open_socket();
  // 0x89 is a ping, and the pong (opcode 0xA) has to carry the same payload back.
  socket->send_frame(0x89, "beat");
  auto pong = socket->read_frame();
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->first, 0xA);
  EXPECT_EQ(pong->second, "beat");
  // A close frame starts with a two-byte code: 0x03 0xE8 is 3 * 256 + 232 = 1000, a normal close.
  // The host must echo the code and then end the stream.
  socket->send_frame(0x88, std::string("\x03\xe8", 2));
  auto close = socket->read_frame();
  ASSERT_TRUE(close);
  EXPECT_EQ(close->first, 0x8);
  EXPECT_EQ(close->second, std::string("\x03\xe8", 2));
  EXPECT_FALSE(socket->read_frame());  // closed by the host

  auto unmasked = open_socket();
  // Clients have to mask their frames, so the host answers this one with a close even though its
  // payload is valid JSON.
  unmasked->send_frame(0x81, "{}", false);
  auto refused = unmasked->read_frame();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->first, 0x8);
  // Only the code is compared, because a reason text may follow it in the payload.
  EXPECT_EQ(refused->second.substr(0, 2), std::string("\x03\xea", 2));  // 1002

  // The host goes on serving.
  auto again = open_socket();
  again->send_text({{"kind", "invoke"}, {"id", 1}, {"cmd", "no_such_command_here"}});
  EXPECT_EQ(again->read_message()["id"], 1);
  // Two sockets are still open here. Closing stdin must end the host with status 0 all the same.
  HostExit exit = host_->close_stdin_and_wait();
  EXPECT_EQ(exit.status, 0);
}

TEST_F(ServeMode, ExitFromThePageEndsTheHostWhileStdinStaysOpen) {
  // Looked up in the command table linked into the test program, so a build without this command
  // skips the test.
  if (!commands::find_window_command_handler("exit_application")) GTEST_SKIP() << "exit_application not built";
  auto socket = open_socket();
  socket->send_text({{"kind", "invoke"}, {"id", 1}, {"cmd", "exit_application"}});
  // The reply has to reach the page before the process goes away, so it is read before waiting for
  // the exit.
  EXPECT_EQ(socket->read_message(), Json({{"kind", "reply"}, {"id", 1}, {"ok", true}, {"value", nullptr}}));
  ASSERT_TRUE(host_->wait_for_exit(std::chrono::milliseconds(10000)));  // stdin still open
  ASSERT_FALSE(host_->lines().empty());
  // The exit line must be the last thing on stdout, so a reader can take it as the end of the
  // stream.
  EXPECT_EQ(host_->lines().back(), Json({{"type", "exit"}, {"code", 0}}));
  EXPECT_EQ(host_->close_stdin_and_wait().status, 0);
}

TEST(ServeModeSetup, AMissingFolderOrIndexIsAClearSetupFailure) {
  TempDir empty;
  // The first folder does not exist, the second exists but has no index.html. Both must stop the
  // host at start.
  for (const std::string& dir : {(empty.path() / "absent").string(), empty.path().string()}) {
    // The host ends before it reports ready, so waiting for that would only delay the test.
    HeadlessHost host({"--serve-frontend", dir}, {.wait_ready = false});
    HostExit exit = host.close_stdin_and_wait();
    EXPECT_EQ(exit.status, 101) << dir;
    EXPECT_NE(host.stderr_text().find("serving the front end failed: the front-end folder"), std::string::npos)
        << host.stderr_text();
  }
}

}  // namespace
}  // namespace ardun::testing
