/*
 * Serves the built front end over HTTP on a loopback port and carries the page's bridge over a
 * WebSocket on the same port. One thread runs the io_context and with it the connections; replies,
 * channel messages and events that arise elsewhere are posted to it, so the socket state needs no
 * lock. A connection collects a request head and then either sends one response and closes, or
 * passes the upgrade checks, registers under its window label and turns incoming frames into
 * command invocations. Start fills in the root, address and token before the thread begins, and
 * the destructor joins the thread before that state goes away.
 */
#include "headless/frontend_server.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include <asio.hpp>

#include "common/random.hpp"
#include "common/text.hpp"
#include "headless/websocket_frames.hpp"
#include "platform/bridge_script.hpp"
#include "shell/dispatcher.hpp"

namespace ardun::headless {

namespace {

using asio::ip::tcp;

// 16384 bytes. A head that has grown past this without its closing blank line is answered with
// 431.
constexpr std::size_t kMaxRequestHead = 16 * 1024;
constexpr std::size_t kMaxMessage = 8 * 1024 * 1024;
// 64 MiB. A larger file is answered as not found, since static_file reads a file into memory whole
// before it is sent.
constexpr std::uintmax_t kMaxFile = 64 * 1024 * 1024;
// The labels a page may connect under; a new window must be added here or its upgrade is refused
// with 400.
constexpr const char* kWindows[] = {"main", "quick-add"};

void note(const std::string& text) { std::fprintf(stderr, "ardun-headless: serve: %s\n", text.c_str()); }

struct Request {
  std::string method;
  std::string path;  // still percent-encoded
  std::map<std::string, std::string> query;
  std::map<std::string, std::string> headers;  // lower-case names; repeats joined by ", "
};

// Gives none when a "%" is not followed by two hex digits. Query texts pass true for
// `plus_is_space`; paths pass false, because there a "+" stands for itself.
std::optional<std::string> percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+' && plus_is_space) {
      out.push_back(' ');
    } else if (c == '%') {
      auto hex = [](char h) -> int {
        if (h >= '0' && h <= '9') return h - '0';
        if (h >= 'a' && h <= 'f') return h - 'a' + 10;
        if (h >= 'A' && h <= 'F') return h - 'A' + 10;
        return -1;
      };
      // Both digits must exist: for "%41" at i = 0 the test is 2 >= 3 and passes on, while "%4"
      // gives 2 >= 2 and is refused.
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      // For "%2F" this is 2 * 16 + 15 = 47, the byte of "/".
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string trim_ows(std::string_view s) {
  std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  std::size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

// Reads the request line and the headers; none for anything malformed.
std::optional<Request> parse_request(const std::string& head) {
  Request r;
  std::size_t line_end = head.find("\r\n");
  std::string line = head.substr(0, line_end);
  std::size_t sp1 = line.find(' ');
  std::size_t sp2 = sp1 == std::string::npos ? std::string::npos : line.find(' ', sp1 + 1);
  // Both spaces are needed. In "GET /a HTTP/1.1" they stand at 3 and 6, so the target is the 6 - 3
  // - 1 = 2 characters "/a".
  if (sp2 == std::string::npos) return std::nullopt;
  r.method = line.substr(0, sp1);
  std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string version = line.substr(sp2 + 1);
  if (!version.starts_with("HTTP/1.") || target.empty() || target[0] != '/') return std::nullopt;
  std::size_t q = target.find('?');
  r.path = target.substr(0, q);
  if (q != std::string::npos) {
    std::string_view query = std::string_view(target).substr(q + 1);
    // Walks the pairs between "&" signs: "a=1&b" stores "1" for a and an empty text for b. One
    // broken escape refuses the whole request, and pairs with an empty name are dropped.
    while (!query.empty()) {
      std::size_t amp = query.find('&');
      std::string_view pair = query.substr(0, amp);
      std::size_t eq = pair.find('=');
      auto name = percent_decode(pair.substr(0, eq), true);
      auto value = percent_decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), true);
      if (!name || !value) return std::nullopt;
      if (!name->empty()) r.query.emplace(*name, *value);  // the first of a repeated name counts
      if (amp == std::string_view::npos) break;
      query.remove_prefix(amp + 1);
    }
  }
  std::size_t at = line_end + 2;
  while (at < head.size()) {
    std::size_t end = head.find("\r\n", at);
    // A line is taken only if its own CRLF follows, so the caller must pass the head with the last
    // header's line end still on it.
    if (end == std::string::npos || end == at) break;
    std::string header = head.substr(at, end - at);
    at = end + 2;
    std::size_t colon = header.find(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    std::string name = ascii_lower(header.substr(0, colon));
    std::string value = trim_ows(std::string_view(header).substr(colon + 1));
    auto [it, fresh] = r.headers.emplace(name, value);
    // Joining means that a doubled Host or Origin becomes "x, x", which no longer equals the
    // single value expected of it later.
    if (!fresh) it->second += ", " + value;
  }
  return r;
}

// `name` must be in lower case, as the map's keys are. A missing header and an empty one both give
// the empty text.
std::string header_of(const Request& r, const std::string& name) {
  auto it = r.headers.find(name);
  return it == r.headers.end() ? std::string() : it->second;
}

// True when the comma-separated header value lists `token` (case-insensitive).
bool lists_token(const std::string& value, std::string_view token) {
  // Only the header value is lowered, so `token` must already be in lower case: "keep-alive,
  // Upgrade" lists "upgrade". The copy must outlive `rest`, which is a view into it.
  std::string lower = ascii_lower(value);
  std::string_view rest = lower;
  while (true) {
    std::size_t comma = rest.find(',');
    if (trim_ows(rest.substr(0, comma)) == token) return true;
    if (comma == std::string_view::npos) return false;
    rest.remove_prefix(comma + 1);
  }
}

// Goes through all bytes of equal-length texts instead of stopping at the first difference, so the
// time taken does not show how long a matching beginning was.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Chosen by the lower-cased extension. Responses carry nosniff, so browsers go by this type and
// refuse a script served as octet-stream; a new kind of script or style file needs an entry here.
std::string content_type_of(const std::filesystem::path& file) {
  static const std::map<std::string, std::string> kTypes = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},   {".svg", "image/svg+xml"},
      {".json", "application/json"},         {".png", "image/png"},
      {".ico", "image/x-icon"},              {".txt", "text/plain; charset=utf-8"},
  };
  auto it = kTypes.find(ascii_lower(file.extension().string()));
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

std::string http_response(int status, const std::string& reason, const std::string& type, const std::string& body,
                          bool head_only, const std::vector<std::string>& extra = {}) {
  std::string r = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
  r += "Content-Type: " + type + "\r\n";
  // The length of the full body even when `head_only` leaves the body out, as HTTP expects of a
  // HEAD answer.
  r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  r += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n";
  // Each extra entry is a whole "Name: value" line without its CRLF, which is added here.
  for (const auto& h : extra) r += h + "\r\n";
  r += "\r\n";
  if (!head_only) r += body;
  return r;
}

std::string plain(int status, const std::string& reason, const std::string& text, bool head_only = false,
                  const std::vector<std::string>& extra = {}) {
  return http_response(status, reason, "text/plain; charset=utf-8", text + "\n", head_only, extra);
}

}  // namespace

class BridgeConnection;

struct FrontendServer::Impl {
  Impl(App& a, HostServices& s) : app(a), services(s), work(asio::make_work_guard(io)), acceptor(io) {}

  App& app;
  HostServices& services;
  // Runs on the server's thread after a command's reply has been handed over, even if the page has
  // gone by then; may be empty.
  std::function<void()> after_call;
  // Kept in canonical form, because static_file compares resolved file paths with it.
  std::filesystem::path root;
  std::string token;
  std::string authority;  // 127.0.0.1:PORT
  std::string origin;     // http://127.0.0.1:PORT
  // Declared before `work` and `acceptor`, which are built from it; members are initialised in
  // declaration order.
  asio::io_context io;
  // Keeps io.run() from returning while no handler is pending.
  asio::executor_work_guard<asio::io_context::executor_type> work;
  tcp::acceptor acceptor;
  std::thread thread;
  // The open page sockets by window label; touched on the server's thread only.
  std::map<std::string, std::vector<std::weak_ptr<BridgeConnection>>> sockets;

  void accept();
  void add_socket(const std::string& label, const std::shared_ptr<BridgeConnection>& c);
  void deliver_event(const std::string& window, const std::string& text);
  std::string static_file(const Request& r, bool head_only);
};

// One TCP connection: an HTTP request, answered and closed, or a WebSocket after the
// upgrade. Lives while its handlers hold it.
// A channel that the page passed as an argument: its messages go back over the socket.
class PageChannel : public platform::Channel {
 public:
  PageChannel(std::weak_ptr<BridgeConnection> connection, FrontendServer::Impl* server, std::uint64_t id)
      : connection_(std::move(connection)), server_(server), id_(id) {}
  Status send(const OrderedJson& message) override;

 private:
  // Weak, so a channel that a command holds on to does not keep a closed page's connection alive.
  std::weak_ptr<BridgeConnection> connection_;
  FrontendServer::Impl* server_;
  std::uint64_t id_;
};

// Begins as a plain HTTP exchange and can change once to WebSocket frames, never back. Each
// pending read or write holds a shared pointer to the object, which is destroyed when the last of
// them is gone. It must therefore be owned by a shared_ptr before start() is called, or
// shared_from_this() throws.
class BridgeConnection : public std::enable_shared_from_this<BridgeConnection> {
 public:
  BridgeConnection(FrontendServer::Impl& server, tcp::socket socket)
      : server_(server), socket_(std::move(socket)), reader_(kMaxMessage) {}

  void start() { read(); }

  // Queues a text message; dropped once the socket is closing.
  void send_text(const std::string& text) {
    if (closing_ || !upgraded_) return;
    write(ws::encode_frame(ws::Opcode::text, text));
  }

  bool open() const { return upgraded_ && !closing_; }

 private:
  void read() {
    auto self = shared_from_this();
    // Reads share `chunk_`, so at most one may be outstanding: on_bytes handles the bytes first
    // and then asks for more, unless the connection is closing.
    socket_.async_read_some(asio::buffer(chunk_), [self](std::error_code ec, std::size_t n) {
      if (ec) return self->drop();
      self->on_bytes(std::string_view(self->chunk_.data(), n));
    });
  }

  void on_bytes(std::string_view bytes) {
    if (upgraded_) {
      reader_.feed(bytes);
      take_messages();
      if (!closing_) read();
      return;
    }
    // TCP may split the head anywhere, even inside the blank line, so the end is searched for in
    // the collected text and not in the new bytes.
    head_.append(bytes.data(), bytes.size());
    std::size_t end = head_.find("\r\n\r\n");
    if (end == std::string::npos) {
      if (head_.size() > kMaxRequestHead) return finish(plain(431, "Request Header Fields Too Large", "request head too large"));
      return read();
    }
    // A client may send its first frames right behind the upgrade request. These bytes are passed
    // on to the frame reader; dropping them would lose messages.
    std::string rest = head_.substr(end + 4);
    // The + 2 keeps the CRLF of the last header, without which parse_request would skip that
    // header.
    auto request = parse_request(head_.substr(0, end + 2));
    head_.clear();
    if (!request) return finish(plain(400, "Bad Request", "malformed request"));
    handle(*request, rest);
  }

  void handle(const Request& r, const std::string& rest) {
    bool head_only = r.method == "HEAD";
    if (r.method != "GET" && !head_only)
      return finish(plain(405, "Method Not Allowed", "only GET and HEAD", false, {"Allow: GET, HEAD"}));
    // A page reached under another name (DNS rebinding) gets nothing.
    if (ascii_lower(header_of(r, "host")) != server_.authority)
      return finish(plain(421, "Misdirected Request", "unknown host", head_only));
    if (r.path == kBridgeSocketPath) return upgrade(r, rest);
    if (r.path == kBridgeScriptPath)
      return finish(http_response(200, "OK", "text/javascript; charset=utf-8", kBridgePageScript, head_only));
    finish(server_.static_file(r, head_only));
  }

  // Checks the form of the request first, then the token, the origin and the window. The refusals
  // are ordinary HTTP answers, which is possible because nothing has been switched over until all
  // the checks have passed.
  void upgrade(const Request& r, const std::string& rest) {
    if (r.method != "GET" || !lists_token(header_of(r, "upgrade"), "websocket") ||
        !lists_token(header_of(r, "connection"), "upgrade"))
      return finish(plain(400, "Bad Request", "WebSocket upgrade expected"));
    if (header_of(r, "sec-websocket-version") != "13")
      return finish(plain(426, "Upgrade Required", "WebSocket version 13 expected", false, {"Sec-WebSocket-Version: 13"}));
    std::string key = header_of(r, "sec-websocket-key");
    if (!ws::valid_client_key(key)) return finish(plain(400, "Bad Request", "bad Sec-WebSocket-Key"));
    auto token = r.query.find("token");
    if (token == r.query.end() || !same_secret(token->second, server_.token)) {
      note("refused a bridge connection without the right token");
      return finish(plain(403, "Forbidden", "missing or wrong token"));
    }
    // Browsers do not apply the same-origin rule to WebSocket connections but do send the page's
    // origin, so the comparison has to be made here.
    if (header_of(r, "origin") != server_.origin) {
      note("refused a bridge connection from another origin");
      return finish(plain(403, "Forbidden", "origin not allowed"));
    }
    std::string label = "main";
    // A page that names no window is "main"; one that names an unknown window is refused, not
    // treated as "main".
    if (auto w = r.query.find("window"); w != r.query.end()) label = w->second;
    if (std::find(std::begin(kWindows), std::end(kWindows), label) == std::end(kWindows))
      return finish(plain(400, "Bad Request", "unknown window"));

    // Registered before the answer leaves: once the page knows it is connected, the
    // window's events reach it.
    label_ = label;
    server_.add_socket(label_, shared_from_this());
    // From here on send_text accepts messages. Posted events cannot run before this handler ends,
    // so their frames queue up behind the 101 answer below.
    upgraded_ = true;
    write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
          ws::accept_key(key) + "\r\n\r\n");
    reader_.feed(rest);
    take_messages();
    if (!closing_) read();
  }

  // One read may bring several messages or just a part of one, so this takes messages until the
  // reader has none complete. A close or a failure sets `closing_`, and whatever follows it is
  // left unread.
  void take_messages() {
    while (!closing_) {
      auto m = reader_.next();
      if (!m) return;
      switch (m->kind) {
        case ws::Incoming::Kind::text:
          message(m->payload);
          break;
        case ws::Incoming::Kind::ping:
          write(ws::encode_frame(ws::Opcode::pong, m->payload));
          break;
        case ws::Incoming::Kind::pong:
          break;
        case ws::Incoming::Kind::close:
          // 1005 means that the close frame carried no code; the protocol forbids sending that
          // number, so the normal code is answered. Other codes are echoed.
          close_with(m->code == 1005 ? ws::kCloseNormal : m->code);
          break;
        case ws::Incoming::Kind::fail:
          note("closed a bridge connection: " + m->payload);
          close_with(m->code);
          break;
      }
    }
  }

  // The close frame goes behind the frames already queued. After that `closing_` makes send_text
  // drop new messages, and write_next closes the socket once the queue is empty.
  void close_with(std::uint16_t code) {
    write(ws::encode_close(code));
    closing_ = true;
    close_after_write_ = true;
    if (!writing_) shut();
  }

  // One message of the page's bridge; anything else than these is ignored, as in the
  // desktop web view.
  void message(const std::string& text) {
    // With exceptions turned off, bad JSON gives a discarded value, which is not an object and so
    // ends at the next line.
    Json m = Json::parse(text, nullptr, false);
    if (!m.is_object() || !m.contains("kind") || !m["kind"].is_string()) return;
    const std::string kind = m["kind"];
    if (kind == "listen" || kind == "unlisten") return;  // every event of the window is sent; the page filters
    // An id such as -1 or 1.5 is not unsigned and fails here. Without a usable id there is nothing
    // to address an error reply to, so the message is only noted.
    if (kind != "invoke" || !m.contains("id") || !m["id"].is_number_unsigned() || !m.contains("cmd") ||
        !m["cmd"].is_string()) {
      note("ignored a bridge message that is not an invocation");
      return;
    }
    std::uint64_t id = m["id"];
    // A command may finish after its page has closed; the weak pointer lets the connection go, and
    // the late reply is then dropped.
    std::weak_ptr<BridgeConnection> weak = shared_from_this();
    FrontendServer::Impl* server = &server_;
    // May be called from another thread: the text is built there, and only the sending and
    // `after_call` are posted to the server's thread.
    commands::Reply reply = [weak, server, id](commands::Answer answer) {
      std::string json = platform::bridge_reply_message(id, answer);
      asio::post(server->io, [weak, server, json = std::move(json)] {
        if (auto c = weak.lock()) c->send_text(json);
        if (server->after_call) server->after_call();
      });
    };
    // Refused before the arguments are copied: a copy recurses once per level.
    if (json_nesting_reaches(m)) return reply(Error{"invalid invocation: recursion limit exceeded"});
    commands::Invocation inv;
    inv.name = m["cmd"].get<std::string>();
    // Taken from the handshake and not from the message, so a page cannot invoke a command as
    // another window.
    inv.window = label_;
    inv.open_channel = [weak, server](std::uint64_t channel) -> std::shared_ptr<platform::Channel> {
      return std::make_shared<PageChannel>(weak, server, channel);
    };
    // Missing and null `args` both leave the invocation's default; an array, text or number is
    // answered with an error.
    if (auto it = m.find("args"); it != m.end() && !it->is_null()) {
      if (!it->is_object()) return reply(Error{"invalid invocation: `args` must be a JSON object"});
      inv.args = *it;
    }
    commands::invoke_command(server_.app, std::move(inv), std::move(reply), commands::CallOrigin::app_pages);
  }

  // Sends the HTTP answer, then closes.
  void finish(const std::string& response) {
    // Both flags are set before the write, so that write_next closes the socket after the last
    // byte. No further read is started either.
    closing_ = true;
    close_after_write_ = true;
    write(response);
  }

  void write(std::string bytes) {
    // Appending to a deque leaves its other elements in place, so the buffer of a write in
    // progress stays valid.
    outgoing_.push_back(std::move(bytes));
    if (!writing_) write_next();
  }

  void write_next() {
    if (outgoing_.empty()) {
      writing_ = false;
      if (close_after_write_) shut();
      return;
    }
    // One write at a time: a second async_write on the socket before the first has ended could mix
    // their bytes. Its handler starts the next.
    writing_ = true;
    auto self = shared_from_this();
    asio::async_write(socket_, asio::buffer(outgoing_.front()), [self](std::error_code ec, std::size_t) {
      self->outgoing_.pop_front();
      if (ec) return self->drop();
      self->write_next();
    });
  }

  // Closing cancels a read that is still outstanding; its handler then runs with an error and
  // releases its hold on the connection. Errors are ignored because the socket may already be
  // closed.
  void shut() {
    std::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

  void drop() {
    closing_ = true;
    outgoing_.clear();
    shut();
  }

  FrontendServer::Impl& server_;
  tcp::socket socket_;
  std::array<char, 16 * 1024> chunk_{};
  std::string head_;
  ws::MessageReader reader_;
  std::deque<std::string> outgoing_;
  std::string label_;
  bool upgraded_ = false;
  bool writing_ = false;
  // No more messages are taken in or accepted for sending, though what is already queued may still
  // go out.
  bool closing_ = false;
  bool close_after_write_ = false;
};

// Takes one connection and arms itself again while the acceptor is open, so a single failed accept
// does not end the service. The shared pointer made here is temporary; the read begun by start()
// keeps the connection alive.
void FrontendServer::Impl::accept() {
  acceptor.async_accept([this](std::error_code ec, tcp::socket socket) {
    if (!ec) std::make_shared<BridgeConnection>(*this, std::move(socket))->start();
    if (acceptor.is_open()) accept();
  });
}

void FrontendServer::Impl::add_socket(const std::string& label, const std::shared_ptr<BridgeConnection>& c) {
  auto& list = sockets[label];
  // Reloading a page leaves an expired entry behind; clearing them at each new connection keeps
  // the list from growing.
  std::erase_if(list, [](const std::weak_ptr<BridgeConnection>& w) { return w.expired(); });
  list.push_back(c);
  // A window's page is open from now on: events for it are emitted (and printed) too.
  auto views = services.events.views();
  if (std::find(views.begin(), views.end(), label) == views.end()) {
    views.push_back(label);
    services.events.set_views(std::move(views));
  }
}

Status PageChannel::send(const OrderedJson& message) {
  // Tells the sender when the page has already gone. If it closes after this test, the posted
  // handler finds no connection and the message is dropped without an error.
  if (connection_.expired()) return err("the page is gone");
  OrderedJson out;
  out["kind"] = "channel";
  out["id"] = id_;
  out["message"] = message;
  // Invalid UTF-8 in the message is replaced instead of making dump() throw.
  std::string json = out.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
  asio::post(server_->io, [weak = connection_, json] {
    if (auto c = weak.lock()) c->send_text(json);
  });
  return {};
}

void FrontendServer::Impl::deliver_event(const std::string& window, const std::string& text) {
  auto it = sockets.find(window);
  if (it == sockets.end()) return;
  // Several pages may be open under one label, and each open one gets the event; closed and
  // closing ones are skipped.
  for (const auto& w : it->second)
    if (auto c = w.lock(); c && c->open()) c->send_text(text);
}

std::string FrontendServer::Impl::static_file(const Request& r, bool head_only) {
  auto not_found = [&] { return plain(404, "Not Found", "not found", head_only); };
  // Decoded before the path is split, so "%2e%2e" is recognised as ".." and "%2f" separates
  // segments like a plain slash.
  auto decoded = percent_decode(r.path, false);
  if (!decoded || decoded->find('\0') != std::string::npos || decoded->find('\\') != std::string::npos ||
      !is_valid_utf8(*decoded))
    return plain(400, "Bad Request", "bad path", head_only);
  std::string path = *decoded == "/" ? "/index.html" : *decoded;
  std::filesystem::path relative;
  std::string_view rest = std::string_view(path).substr(1);
  // Empty and "." segments are left out, so "/a//./b.js" becomes a/b.js; a ".." segment ends in
  // 404 even if the path would stay inside the folder.
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    if (segment == "..") return not_found();
    if (!segment.empty() && segment != ".") relative /= std::string(segment);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (relative.empty()) return not_found();
  std::error_code ec;
  // Follows symbolic links and fails for a missing file, so the test below sees where the file
  // really lies.
  std::filesystem::path file = std::filesystem::canonical(root / relative, ec);
  if (ec) return not_found();
  // With a root of /srv/dist, a link to /srv/other/x gives ../other/x, whose first part is "..".
  auto inside = file.lexically_relative(root);
  if (inside.empty() || *inside.begin() == "..") return not_found();  // a link out of the folder
  if (!std::filesystem::is_regular_file(file, ec) || std::filesystem::file_size(file, ec) > kMaxFile || ec)
    return not_found();
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in && !in.eof()) return plain(500, "Internal Server Error", "could not read the file", head_only);
  std::string body = bytes.str();
  if (relative == "index.html") {
    // The bridge goes before any script of the page, as the desktop web view injects it.
    std::string tag = std::string("<script src=\"") + kBridgeScriptPath + "\"></script>\n";
    // The tag must stand before the first script, or that script would run without the bridge; a
    // page with no script gets it before </head>. The search is case-sensitive.
    std::size_t at = body.find("<script");
    if (at == std::string::npos) at = body.find("</head>");
    if (at == std::string::npos)
      return plain(500, "Internal Server Error", "index.html has neither a <script> nor a </head>", head_only);
    body.insert(at, tag);
  }
  return http_response(200, "OK", content_type_of(file), body, head_only);
}

FrontendServer::FrontendServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

FrontendServer::~FrontendServer() {
  // Removed first, because the tap holds a plain pointer to the Impl and would go on posting
  // events to it.
  impl_->services.set_event_tap(nullptr);
  asio::post(impl_->io, [impl = impl_.get()] {
    std::error_code ignored;
    impl->acceptor.close(ignored);
  });
  impl_->work.reset();
  impl_->io.stop();
  // Joining before `impl_` is destroyed ensures that no handler is still running on the server's
  // thread when its state goes away.
  if (impl_->thread.joinable()) impl_->thread.join();
}

Result<std::unique_ptr<FrontendServer>> FrontendServer::start(App& app, HostServices& services,
                                                              const std::filesystem::path& dist,
                                                              std::function<void()> after_call) {
  auto impl = std::make_unique<Impl>(app, services);
  impl->after_call = std::move(after_call);
  std::error_code ec;
  impl->root = std::filesystem::canonical(dist, ec);
  if (ec || !std::filesystem::is_directory(impl->root, ec))
    return err("the front-end folder " + dist.string() + " is not a folder");
  if (!std::filesystem::is_regular_file(impl->root / "index.html", ec))
    return err("the front-end folder " + dist.string() + " has no index.html (build the front end first)");
  // Port 0 lets the system pick a free port, which is read back below. The loopback address keeps
  // the server unreachable from other machines.
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl->acceptor.open(endpoint.protocol(), ec);
  // Each step runs only if the one before succeeded, so `ec` holds the first failure.
  if (!ec) impl->acceptor.bind(endpoint, ec);
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return err("could not listen on 127.0.0.1: " + ec.message());
  unsigned short port = impl->acceptor.local_endpoint().port();
  impl->authority = "127.0.0.1:" + std::to_string(port);
  impl->origin = "http://" + impl->authority;
  // Made anew at each start, so a page address from an earlier run no longer opens the bridge.
  impl->token = random_alphanumeric(32);

  // Moving the unique_ptr into the server does not move the Impl, so this pointer stays valid for
  // the tap and the thread.
  Impl* raw = impl.get();
  services.set_event_tap([raw](const platform::headless::EmittedEvent& e) {
    OrderedJson message;
    message["kind"] = "event";
    message["name"] = e.name;
    message["payload"] = e.payload;
    std::string json = message.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
    // The payload is turned into text on the emitting thread; the socket map is touched only in
    // the posted handler.
    asio::post(raw->io, [raw, window = e.window, json] { raw->deliver_event(window, json); });
  });
  impl->accept();
  // Started last, so the fields above are complete before a handler can read them.
  impl->thread = std::thread([raw] { raw->io.run(); });
  return std::unique_ptr<FrontendServer>(new FrontendServer(std::move(impl)));
}

// The bridge script reads the token from this query. No window is named, so the page connects as
// "main"; adding "&window=quick-add" opens the other one.
std::string FrontendServer::page_url() const { return impl_->origin + "/?token=" + impl_->token; }

}  // namespace ardun::headless
