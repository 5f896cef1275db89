#pragma once
// The one-shot loopback listener on which the browser delivers the sign-in redirect:
// bound to 127.0.0.1 on a port the system picks, it accepts one connection, reads one
// request and sends one answer. Every wait has a bound, so a closed browser tab cannot
// keep the Google access lock for the life of the process.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace ardun {

inline constexpr std::string_view kRedirectConnectTimeoutText = "等待浏览器完成 Google 登录超时，请重新登录";
inline constexpr std::string_view kRedirectReadTimeoutText = "读取浏览器登录回调超时，请重新登录";

struct RedirectWaitBounds {
  std::chrono::milliseconds connect{std::chrono::minutes(10)};  // until the browser connects
  std::chrono::milliseconds read{std::chrono::seconds(30)};     // for its request, and our answer
};

// One receive: the whole request, however much of it arrived.
inline constexpr std::size_t kRedirectReadLimit = 4096;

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

  // Accepts the first connection; later ones stay unaccepted and are dropped on close.
  Status accept_one(std::chrono::milliseconds bound);
  // A single receive of at most kRedirectReadLimit bytes; empty when the peer closed.
  Result<std::string> read_once(std::chrono::milliseconds bound);
  // All of the bytes, or the socket layer's text.
  Status send_all(std::string_view bytes, std::chrono::milliseconds bound);

  void close_connection();
  void close();  // the connection, then the listener

 private:
  RedirectListener(int fd, std::uint16_t port) : listen_fd_(fd), port_(port) {}
  int listen_fd_ = -1;
  int conn_fd_ = -1;
  std::uint16_t port_ = 0;
};

// "<strerror> (os error N)".
std::string socket_error_text(int error_number);

}  // namespace ardun
