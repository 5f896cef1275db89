#pragma once
// The one-shot loopback listener on which the browser delivers the sign-in redirect:
// bound to 127.0.0.1 on a port the system picks, it takes one request and sends one
// answer. Browsers often open a speculative connection that sends nothing and deliver
// the request on another, so the listener keeps accepting (a few connections at a
// time) until one of them sends something; only that one is answered. Every wait has a
// bound, so a closed browser tab cannot keep the Google access lock for the life of the
// process.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace ardun {

inline constexpr std::string_view kRedirectConnectTimeoutText = "等待浏览器完成 Google 登录超时，请重新登录";
inline constexpr std::string_view kRedirectReadTimeoutText = "读取浏览器登录回调超时，请重新登录";
inline constexpr std::string_view kNoCallbackRequestText = "未收到 OAuth 回调请求";

struct RedirectWaitBounds {
  std::chrono::milliseconds connect{std::chrono::minutes(10)};  // for new connections
  std::chrono::milliseconds read{std::chrono::seconds(30)};     // per connection, and for our answer
};

// The request is read until the end of its head (an empty line), the connection's end,
// or this many bytes, whichever comes first.
inline constexpr std::size_t kRedirectReadLimit = 8192;
// Connections open at once while waiting; further ones wait in the backlog.
inline constexpr std::size_t kRedirectMaxConnections = 8;

class RedirectListener {
 public:
  // Binds 127.0.0.1 port 0 with a backlog of 128. Errors are the socket layer's texts.
  static Result<RedirectListener> bind_loopback();

  RedirectListener(RedirectListener&& o) noexcept;
  RedirectListener& operator=(RedirectListener&& o) noexcept;
  RedirectListener(const RedirectListener&) = delete;
  RedirectListener& operator=(const RedirectListener&) = delete;
  ~RedirectListener();

  std::uint16_t port() const { return port_; }

  // The first connection that brings bytes is the request's: it is read until the end of
  // the request head (at most kRedirectReadLimit bytes, within its `read` bound, else
  // kRedirectReadTimeoutText) and kept for the answer; every other one is closed and
  // nothing more is accepted. A connection that closes without sending, or stays silent
  // for `read`, is closed and the wait goes on. New connections are accepted until
  // `connect` has passed; the wait then ends once no accepted connection is left, with
  // a text for what became of the last one dropped (silent: kRedirectReadTimeoutText,
  // closed: kNoCallbackRequestText; none at all: kRedirectConnectTimeoutText).
  Result<std::string> receive_request(const RedirectWaitBounds& bounds);
  // All of the bytes to the connection of the request, or the socket layer's text.
  Status send_all(std::string_view bytes, std::chrono::milliseconds bound);

  void close_connection();
  void close();  // the connection, then the listener

 private:
  RedirectListener(int fd, std::uint16_t port) : listen_fd_(fd), port_(port) {}
  Result<std::string> read_rest_of_head(std::string received, std::chrono::steady_clock::time_point deadline);
  int listen_fd_ = -1;
  int conn_fd_ = -1;
  std::uint16_t port_ = 0;
};

// "<strerror> (os error N)".
std::string socket_error_text(int error_number);

}  // namespace ardun
