/*
 * Accepts loopback connections on one thread and gives each its own worker thread, which reads the
 * request head, logs it, connects to the target port and copies bytes until the exchange ends.
 * CONNECT and plain requests differ only in what is sent before the copying starts. The waits for
 * incoming data are short polls that look at `stopping_` in between, which lets the destructor
 * join the threads. `m_` guards the worker list and the request log.
 */
#include "fakes/forward_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>

#include "common/text.hpp"
#include "common/url.hpp"

namespace ardun::testing {
namespace {

// Bounds how long a waiting loop takes to notice `stopping_`.
constexpr int kPollMs = 50;
// Limits the silence in `relay`, but the whole time for reading a head in `serve`.
constexpr auto kIdleLimit = std::chrono::seconds(20);
constexpr std::size_t kMaxHead = 64 * 1024;

// `send` may take only part of the data, so this loops until all is out. MSG_NOSIGNAL turns a
// closed peer into an error return instead of a SIGPIPE.
bool send_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool send_all(int fd, const std::string& s) { return send_all(fd, s.data(), s.size()); }

// The caller owns the returned descriptor and must close it; -1 means no connection.
int connect_loopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Copies bytes both ways until the upstream side closes, the proxy stops or nothing moves
// for a while.
void relay(int a, int b, const std::atomic<bool>& stopping) {
  auto last = std::chrono::steady_clock::now();
  bool a_open = true;
  char buf[16384];
  while (!stopping && std::chrono::steady_clock::now() - last < kIdleLimit) {
    // After the client has finished sending, its side is no longer polled for input, while the
    // reply keeps flowing from `b`.
    pollfd p[2] = {{a, static_cast<short>(a_open ? POLLIN : 0), 0}, {b, POLLIN, 0}};
    int n = ::poll(p, 2, kPollMs);
    if (n < 0) return;
    if (n == 0) continue;
    last = std::chrono::steady_clock::now();
    if (a_open && (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t r = ::recv(a, buf, sizeof buf, 0);
      if (r <= 0) {
        // The client's end of stream is passed on as a half close, so the upstream sees the
        // request end and can still answer.
        a_open = false;
        ::shutdown(b, SHUT_WR);
      } else if (!send_all(b, buf, static_cast<std::size_t>(r))) {
        return;
      }
    }
    if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t r = ::recv(b, buf, sizeof buf, 0);
      if (r <= 0 || !send_all(a, buf, static_cast<std::size_t>(r))) return;
    }
  }
}

std::optional<int> loopback_port(std::string_view host_port) {
  std::size_t colon = host_port.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = host_port.substr(0, colon);
  if (host != "127.0.0.1" && host != "localhost") return std::nullopt;
  int port = 0;
  for (char c : host_port.substr(colon + 1)) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + (c - '0');
    // Checked after each digit, so a long number can't overflow the int: "70000" is refused at its
    // fifth digit.
    if (port > 65535) return std::nullopt;
  }
  return port;
}

}  // namespace

ForwardProxy::ForwardProxy() {
  signal(SIGPIPE, SIG_IGN);
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose; `getsockname` then reads back the real one. If binding or
  // listening fails, `port_` stays 0 and no thread starts.
  a.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(listen_fd_, 64) == 0) {
    socklen_t l = sizeof a;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &l);
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
}

ForwardProxy::~ForwardProxy() {
  stopping_ = true;
  // The acceptor goes first, since it adds workers. These are then joined without `m_`, because a
  // worker may still need that lock to log its request.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard l(m_);
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

std::vector<ProxiedRequest> ForwardProxy::requests() const {
  std::lock_guard l(m_);
  return log_;
}

void ForwardProxy::accept_loop() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, kPollMs) <= 0) continue;
    int client = ::accept(listen_fd_, nullptr, nullptr);
    if (client < 0) continue;
    std::lock_guard l(m_);
    workers_.emplace_back([this, client] {
      // `serve` returns from many places and leaves the client descriptor to the close that
      // follows it.
      serve(client);
      ::close(client);
    });
  }
}

void ForwardProxy::serve(int client) {
  // Read the request head.
  std::string data;
  std::size_t head_end = std::string::npos;
  const auto start = std::chrono::steady_clock::now();
  char buf[4096];
  while (head_end == std::string::npos) {
    if (stopping_ || data.size() > kMaxHead || std::chrono::steady_clock::now() - start > kIdleLimit) return;
    pollfd p{client, POLLIN, 0};
    if (::poll(&p, 1, kPollMs) <= 0) continue;
    ssize_t r = ::recv(client, buf, sizeof buf, 0);
    if (r <= 0) return;
    data.append(buf, static_cast<std::size_t>(r));
    // Searches all the data so far, as the blank line may be split across two reads.
    head_end = data.find("\r\n\r\n");
  }
  std::string head = data.substr(0, head_end);
  // Bytes behind the head have already left the socket, so `relay` would never see them; they are
  // sent on separately.
  std::string rest = data.substr(head_end + 4);

  ProxiedRequest req;
  std::size_t line_end = head.find("\r\n");
  std::string request_line = head.substr(0, line_end);
  std::size_t s1 = request_line.find(' '), s2 = request_line.rfind(' ');
  // Fewer than two spaces means no method, target and version to split, and the connection is
  // dropped unlogged.
  if (s1 == std::string::npos || s2 == s1) return;
  req.method = request_line.substr(0, s1);
  req.target = request_line.substr(s1 + 1, s2 - s1 - 1);
  std::string version = request_line.substr(s2 + 1);
  std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    std::size_t e = head.find("\r\n", pos);
    if (e == std::string::npos) e = head.size();
    std::string line = head.substr(pos, e - pos);
    std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string_view v = std::string_view(line).substr(colon + 1);
      while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
      req.headers.emplace_back(line.substr(0, colon), std::string(v));
    }
    pos = e + 2;
  }
  {
    std::lock_guard l(m_);
    // Logged before connecting, so requests answered 502 appear too.
    log_.push_back(req);
  }

  if (req.method == "CONNECT") {
    auto port = loopback_port(req.target);
    // A target that isn't loopback takes the same 502 path as a failed connect.
    int upstream = port ? connect_loopback(*port) : -1;
    if (upstream < 0) {
      send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    if (send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n") &&
        (rest.empty() || send_all(upstream, rest)))
      relay(client, upstream, stopping_);
    ::close(upstream);
    return;
  }

  auto target = url::parse_url(req.target);
  std::optional<int> port;
  if (target.ok() && target->scheme == "http" && target->host)
    port = loopback_port(*target->host + ":" + std::to_string(target->port_or_default().value_or(80)));
  int upstream = port ? connect_loopback(*port) : -1;
  if (upstream < 0) {
    send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  std::string out = req.method + " " + target->path_text() + (target->query ? "?" + *target->query : "") + " " +
                    version + "\r\n";
  // Headers meant for this hop are dropped; the others keep their order and spelling.
  for (const auto& [k, v] : req.headers) {
    std::string lk = ascii_lower(k);
    if (lk == "proxy-connection" || lk == "proxy-authorization" || lk == "connection" || lk == "keep-alive")
      continue;
    out += k + ": " + v + "\r\n";
  }
  // Asks the server to close after its reply, which is what ends `relay`, as nothing here parses
  // the reply's length.
  out += "Connection: close\r\n\r\n";
  if (send_all(upstream, out) && (rest.empty() || send_all(upstream, rest))) relay(client, upstream, stopping_);
  ::close(upstream);
}

}  // namespace ardun::testing
