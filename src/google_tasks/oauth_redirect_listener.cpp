/*
 * Waits on a loopback TCP socket for the one connection that carries an HTTP request, reads that
 * request's head and sends bytes back on the same connection. A listener starts in bind_loopback,
 * receive_request then picks the connection and stores it in conn_fd_, and send_all writes to it,
 * so it needs a successful receive_request first. The sockets are non-blocking and each wait goes
 * through poll with a deadline on the steady clock, which clock changes do not move. The object
 * owns both descriptors, with -1 meaning none, and closing or moving from it resets them.
 */
#include "google_tasks/oauth_redirect_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ardun {

namespace {

using Clock = std::chrono::steady_clock;

// Reads errno straight after the failed call. In a return statement the text is built before local
// destructors run, so their close calls cannot replace the error number.
Error last_socket_error() { return err(socket_error_text(errno)); }

// Waits until `fd` is ready for `events` or the deadline passes. False on time-out;
// an error of poll itself is an error.
Result<bool> wait_ready(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // Rounded up, so 0.4 ms left polls for 1 ms; rounding down would give 0 and spin until the
    // deadline.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() < 0) left = std::chrono::milliseconds(0);
    // Long waits are cut into slices of at most a minute, which also keeps the value within poll's
    // int.
    int ms = left.count() > 60000 ? 60000 : static_cast<int>(left.count());
    pollfd p{fd, events, 0};
    int rc = ::poll(&p, 1, ms);
    // An error or hang-up on the descriptor also counts as ready; the recv or send that follows
    // reports it.
    if (rc > 0) return true;
    if (rc < 0 && errno != EINTR) return last_socket_error();
    // A slice may end before the deadline, so a zero result alone is no time-out.
    if (rc == 0 && Clock::now() >= deadline) return false;
  }
}

}  // namespace

std::string socket_error_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

Result<RedirectListener> RedirectListener::bind_loopback() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return last_socket_error();
  // The listener owns the descriptor from here, so each early return below closes it through the
  // destructor.
  RedirectListener listener(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return last_socket_error();
  if (::listen(fd, 128) != 0) return last_socket_error();
  // With port 0 the system picks the port during bind, so the real one has to be read back, in
  // network byte order.
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return last_socket_error();
  listener.port_ = ntohs(addr.sin_port);
  return listener;
}

RedirectListener::RedirectListener(RedirectListener&& o) noexcept
    : listen_fd_(o.listen_fd_), conn_fd_(o.conn_fd_), port_(o.port_) {
  // The source gives up both descriptors; otherwise its destructor would close sockets that now
  // belong to this object.
  o.listen_fd_ = -1;
  o.conn_fd_ = -1;
}

RedirectListener& RedirectListener::operator=(RedirectListener&& o) noexcept {
  if (this != &o) {
    // The descriptors held so far are closed first, as overwriting them would leak them.
    close();
    listen_fd_ = o.listen_fd_;
    conn_fd_ = o.conn_fd_;
    port_ = o.port_;
    o.listen_fd_ = -1;
    o.conn_fd_ = -1;
  }
  return *this;
}

RedirectListener::~RedirectListener() { close(); }

Result<std::string> RedirectListener::receive_request(const RedirectWaitBounds& bounds) {
  struct Open {
    int fd;
    Clock::time_point deadline;
  };
  // Accepted connections that have sent nothing yet. The guard below is declared after this
  // vector, so it is destroyed first and still finds it alive.
  std::vector<Open> open;
  // Every connection but the request's own is closed on the way out.
  struct CloseAll {
    std::vector<Open>& open;
    ~CloseAll() {
      for (const Open& o : open) ::close(o.fd);
    }
  } close_all{open};
  enum class Dropped { none, silent, closed } last_dropped = Dropped::none;
  const auto accept_until = Clock::now() + bounds.connect;

  for (;;) {
    auto now = Clock::now();
    // Expired connections go before anything is polled, which also frees places under the
    // connection limit.
    std::erase_if(open, [&](const Open& o) {
      if (now < o.deadline) return false;
      ::close(o.fd);
      last_dropped = Dropped::silent;
      return true;
    });
    const bool accepting = now < accept_until;
    if (!accepting && open.empty()) {
      switch (last_dropped) {
        case Dropped::silent: return err(std::string(kRedirectReadTimeoutText));
        case Dropped::closed: return err(std::string(kNoCallbackRequestText));
        case Dropped::none: return err(std::string(kRedirectConnectTimeoutText));
      }
    }
    // A full set leaves the listener out of the poll: pending connections would keep it readable
    // and make the loop spin.
    const bool polling_listener = accepting && open.size() < kRedirectMaxConnections;

    std::vector<pollfd> fds;
    // Once accepting is over the set cannot be empty here, so the loop below replaces the maximum
    // with a real deadline.
    auto wake = accepting ? accept_until : Clock::time_point::max();
    for (const Open& o : open) {
      fds.push_back(pollfd{o.fd, POLLIN, 0});
      wake = std::min(wake, o.deadline);
    }
    // The listener comes last, so fds[i] belongs to open[i] and the listener is fds.back().
    if (polling_listener) fds.push_back(pollfd{listen_fd_, POLLIN, 0});
    auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - now);
    int ms = left.count() > 60000 ? 60000 : static_cast<int>(std::max<std::int64_t>(left.count(), 0));
    int rc = ::poll(fds.data(), fds.size(), ms);
    if (rc < 0) {
      if (errno == EINTR) continue;
      return last_socket_error();
    }
    // Nothing became ready; the top of the loop works out what has expired.
    if (rc == 0) continue;

    for (std::size_t i = 0; i < open.size();) {
      if (fds[i].revents == 0) {
        ++i;
        continue;
      }
      char buffer[kRedirectReadLimit];
      ssize_t n = ::recv(open[i].fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        // Taking the descriptor out of the set keeps CloseAll from closing it, so it outlives this
        // call for send_all.
        conn_fd_ = open[i].fd;
        // The deadline set at accept still holds for the rest of the head: with a 30 s bound and
        // first bytes after 20 s, 10 s remain.
        const Clock::time_point deadline = open[i].deadline;
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
        return read_rest_of_head(std::string(buffer, static_cast<std::size_t>(n)), deadline);
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        ++i;
        continue;
      }
      // Closed or reset before sending anything: not the redirect.
      if (n < 0 && errno != ECONNRESET && errno != EPIPE) return last_socket_error();
      ::close(open[i].fd);
      open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
      // Both vectors lose the same index, so they stay aligned and the listener stays last; i then
      // points at the next connection.
      fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
      last_dropped = Dropped::closed;
    }

    if (polling_listener && fds.back().revents != 0) {
      // Drains the backlog up to the limit. Connections added here have no entry in fds yet and
      // are polled in the next round.
      while (open.size() < kRedirectMaxConnections) {
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
          open.push_back(Open{fd, Clock::now() + bounds.read});
          continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        // A connection that went away between poll and accept.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return last_socket_error();
      }
    }
  }
}

Result<std::string> RedirectListener::read_rest_of_head(std::string received, Clock::time_point deadline) {
  // Bare line feeds are accepted as the empty line too.
  auto head_ended = [&] {
    return received.find("\r\n\r\n") != std::string::npos || received.find("\n\n") != std::string::npos;
  };
  while (!head_ended() && received.size() < kRedirectReadLimit) {
    ARDUN_ASSIGN(bool ready, wait_ready(conn_fd_, POLLIN, deadline));
    if (!ready) return err(std::string(kRedirectReadTimeoutText));
    char buffer[1024];
    // Keeps the total within the limit: with 8000 bytes received, at most 192 more are read.
    const std::size_t room = std::min(sizeof buffer, kRedirectReadLimit - received.size());
    ssize_t n = ::recv(conn_fd_, buffer, room, 0);
    if (n > 0) {
      received.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) break;  // the sender is done: what came is the request
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
    return last_socket_error();
  }
  return received;
}

Status RedirectListener::send_all(std::string_view bytes, std::chrono::milliseconds bound) {
  // One deadline covers the whole answer, however many partial sends it takes.
  const auto deadline = Clock::now() + bound;
  while (!bytes.empty()) {
    ARDUN_ASSIGN(bool ready, wait_ready(conn_fd_, POLLOUT, deadline));
    if (!ready) return err(std::string(kRedirectReadTimeoutText));
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a SIGPIPE,
    // which would by default end the process.
    ssize_t n = ::send(conn_fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return err("failed to write whole buffer");
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
    return last_socket_error();
  }
  return {};
}

void RedirectListener::close_connection() {
  // Resetting to -1 makes a repeated close harmless, as when the destructor runs after an explicit
  // close.
  if (conn_fd_ >= 0) ::close(conn_fd_);
  conn_fd_ = -1;
}

void RedirectListener::close() {
  close_connection();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  listen_fd_ = -1;
}

}  // namespace ardun
