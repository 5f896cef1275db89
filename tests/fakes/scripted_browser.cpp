#include "fakes/scripted_browser.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/url.hpp"

namespace ardun::testing {

namespace {

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

bool wait_fd(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int rc = ::poll(&p, 1, remaining_ms(deadline));
    if (rc > 0) return true;
    if (rc == 0) return false;
    if (errno != EINTR) return false;
  }
}

void send_bytes(int fd, const std::string& bytes, Clock::time_point deadline) {
  std::size_t sent = 0;
  while (sent < bytes.size() && wait_fd(fd, POLLOUT, deadline)) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      return;
    }
    sent += static_cast<std::size_t>(n);
  }
}

// Reads until the peer closes or the deadline passes; false on the deadline.
bool read_to_end(int fd, std::string& out, Clock::time_point deadline) {
  char buffer[4096];
  for (;;) {
    if (!wait_fd(fd, POLLIN, deadline)) return false;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return true;  // reset by the peer: it closed
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

// A blocking connection to 127.0.0.1:port, or -1 with the reason.
int connect_loopback(std::uint16_t port, std::string& error) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    error = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

BrowserScript with_early(BrowserScript then, std::vector<EarlyConnection> early) {
  then.early.insert(then.early.begin(), early.begin(), early.end());
  return then;
}

}  // namespace

std::optional<AuthorizationPage> read_authorization_url(const std::string& url) {
  auto q = url.find('?');
  if (q == std::string::npos) return std::nullopt;
  AuthorizationPage page;
  page.url = url;
  page.endpoint = url.substr(0, q);
  page.pairs = url::form_urldecode(url.substr(q + 1));
  for (const auto& [k, v] : page.pairs) page.query[k] = v;
  page.state = page.query["state"];
  page.redirect_uri = page.query["redirect_uri"];
  auto parsed = url::parse_url(page.redirect_uri);
  if (!parsed.ok() || parsed->host != "127.0.0.1" || !parsed->port) return std::nullopt;
  page.port = *parsed->port;
  return page;
}

std::string redirect_request(const AuthorizationPage& page, const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(page.port) +
         "\r\nAccept: text/html\r\nConnection: keep-alive\r\n\r\n";
}

BrowserScript BrowserScript::redirect_with(std::function<std::string(const AuthorizationPage&)> target) {
  BrowserScript s;
  s.chunks = [target = std::move(target)](const AuthorizationPage& page) {
    return std::vector<std::string>{redirect_request(page, target(page))};
  };
  return s;
}

BrowserScript BrowserScript::success(std::string code) {
  return redirect_with([code = std::move(code)](const AuthorizationPage& page) {
    return "/?state=" + url::form_urlencode_component(page.state) + "&code=" + url::form_urlencode_component(code) +
           "&scope=openid";
  });
}

BrowserScript BrowserScript::wrong_state() {
  return redirect_with([](const AuthorizationPage&) { return std::string("/?state=not-the-state&code=c"); });
}

BrowserScript BrowserScript::error_reply(std::string error) {
  return redirect_with([error = std::move(error)](const AuthorizationPage&) {
    return "/?error=" + url::form_urlencode_component(error) + "&state=not-the-state";
  });
}

BrowserScript BrowserScript::close_at_once() {
  BrowserScript s;
  s.chunks = [](const AuthorizationPage&) { return std::vector<std::string>{}; };
  return s;
}

BrowserScript BrowserScript::no_connection() {
  BrowserScript s;
  s.connect = false;
  return s;
}

BrowserScript BrowserScript::silent() {
  BrowserScript s;
  s.chunks = [](const AuthorizationPage&) { return std::vector<std::string>{""}; };
  return s;
}

BrowserScript BrowserScript::preconnect_first(std::size_t idle, BrowserScript then) {
  return with_early(std::move(then), std::vector<EarlyConnection>(idle, EarlyConnection{EarlyConnection::Kind::idle, ""}));
}

BrowserScript BrowserScript::closed_preconnect_first(BrowserScript then) {
  return with_early(std::move(then), {EarlyConnection{EarlyConnection::Kind::closed, ""}});
}

BrowserScript BrowserScript::other_request_first(std::string target, BrowserScript then) {
  return with_early(std::move(then), {EarlyConnection{EarlyConnection::Kind::request, std::move(target)}});
}

namespace {

// Reads what the listener sends on each held connection until it closes them.
void finish_early(std::vector<int>& held, BrowserVisit& v, Clock::time_point deadline) {
  for (int fd : held) {
    std::string received;
    if (!read_to_end(fd, received, deadline) && v.error.empty()) v.error = "an early connection was not closed in time";
    v.early_responses.push_back(std::move(received));
    ::close(fd);
  }
  held.clear();
}

}  // namespace

BrowserVisit visit(const std::string& url, const BrowserScript& script, std::chrono::milliseconds limit) {
  BrowserVisit v;
  v.opened = true;
  auto page = read_authorization_url(url);
  if (!page) {
    v.error = "no loopback redirect address in the URL";
    return v;
  }
  if (!script.connect) return v;
  const auto deadline = Clock::now() + limit;
  std::vector<int> held;
  for (const EarlyConnection& e : script.early) {
    std::string error;
    int early_fd = connect_loopback(page->port, error);
    if (early_fd < 0) {
      v.error = error;
      finish_early(held, v, deadline);
      return v;
    }
    if (e.kind == EarlyConnection::Kind::closed) {
      ::close(early_fd);
      continue;
    }
    if (e.kind == EarlyConnection::Kind::request) {
      send_bytes(early_fd, redirect_request(*page, e.target), deadline);
      std::string received;
      if (!read_to_end(early_fd, received, deadline)) v.error = "the listener did not close in time";
      ::close(early_fd);
      v.early_responses.push_back(std::move(received));
      continue;
    }
    held.push_back(early_fd);
  }
  std::string connect_error;
  int fd = connect_loopback(page->port, connect_error);
  if (fd < 0) {
    if (v.error.empty()) v.error = connect_error;
    finish_early(held, v, deadline);
    return v;
  }
  v.connected = true;
  std::vector<std::string> chunks = script.chunks ? script.chunks(*page) : std::vector<std::string>{};
  if (chunks.empty()) {
    ::close(fd);
    finish_early(held, v, deadline);
    return v;
  }
  // Each chunk in its own segment: a pause before the next, unless the listener has
  // answered or closed meanwhile.
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (i > 0 && wait_fd(fd, POLLIN, std::min(deadline, Clock::now() + script.chunk_pause))) break;
    send_bytes(fd, chunks[i], deadline);
  }
  if (!read_to_end(fd, v.response, deadline)) v.error = "the listener did not close in time";
  ::close(fd);
  finish_early(held, v, deadline);
  return v;
}

ScriptedBrowser::~ScriptedBrowser() { (void)wait(); }

void ScriptedBrowser::open(const std::string& url) {
  std::lock_guard l(m_);
  urls_.push_back(url);
  threads_.emplace_back([this, url] {
    BrowserVisit v = visit(url, script_);
    std::lock_guard l2(m_);
    visits_.push_back(std::move(v));
  });
}

BrowserVisit ScriptedBrowser::wait() {
  std::vector<std::thread> threads;
  {
    std::lock_guard l(m_);
    threads.swap(threads_);
  }
  for (auto& t : threads) t.join();
  std::lock_guard l(m_);
  return visits_.empty() ? BrowserVisit{} : visits_.front();
}

std::vector<std::string> ScriptedBrowser::urls() const {
  std::lock_guard l(m_);
  return urls_;
}

}  // namespace ardun::testing
