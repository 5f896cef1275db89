#pragma once
// A small HTTP forward proxy on 127.0.0.1 with a system-chosen port: plain requests in
// absolute form are passed on, CONNECT opens a tunnel. It reaches only 127.0.0.1 and logs
// every request that went through it. Connections are bounded in time and everything
// stops on destruction.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ardun::testing {

struct ProxiedRequest {
  std::string method;
  std::string target;  // absolute form ("http://127.0.0.1:1234/x?y") or "host:port" for CONNECT
  std::vector<std::pair<std::string, std::string>> headers;
};

class ForwardProxy {
 public:
  ForwardProxy();
  ~ForwardProxy();
  ForwardProxy(const ForwardProxy&) = delete;
  ForwardProxy& operator=(const ForwardProxy&) = delete;

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<ProxiedRequest> requests() const;

 private:
  void accept_loop();
  void serve(int client);

  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex m_;
  std::vector<std::thread> workers_;
  std::vector<ProxiedRequest> log_;
};

}  // namespace ardun::testing
