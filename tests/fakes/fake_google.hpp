#pragma once
// A fake of Google's HTTP services on 127.0.0.1 with a system-chosen port. Tests script
// replies per method and path, or add route handlers for in-memory behaviour (the Tasks
// and Calendar APIs, the OAuth endpoints); every request received is logged so tests can
// check what was sent. Waits are bounded and cut short when the fake stops, which it
// does on destruction.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/app.hpp"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace ardun::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct FakeReply {
  int status = 200;
  HeaderList headers;  // sent as given (Content-Type among them)
  std::string body;
  std::chrono::milliseconds delay_before_head{0};
  // Mid-body pause: `split_at` bytes go out, then the fake waits `pause_mid_body`.
  std::optional<std::size_t> split_at;
  std::chrono::milliseconds pause_mid_body{0};
  // With `split_at`: the whole length is announced, only the first bytes are sent, then
  // the connection closes.
  bool cut_body = false;
  bool close_without_reply = false;  // the connection closes before any byte of a reply

  static FakeReply json(int status, std::string body);  // application/json; charset=UTF-8
  static FakeReply with_type(int status, std::string body, std::string content_type);
};

struct RecordedRequest {
  std::string method;
  std::string target;  // the raw request target, e.g. "/tasks/v1/lists/a+b%2Fc/tasks?x=1"
  std::string path;    // the raw path, not decoded
  std::string query;   // the raw query without '?', empty when none
  HeaderList headers;  // as received (the server's own bookkeeping entries removed)
  std::string body;

  std::optional<std::string> header(std::string_view name) const;  // any case
  bool has_header(std::string_view name) const { return header(name).has_value(); }
  HeaderList query_pairs() const;  // form-decoded
  HeaderList form() const;         // the body, form-decoded
};

struct FakeGoogleOptions {
  // TLS with this certificate and key (PEM files); plain HTTP when empty.
  std::string cert_file;
  std::string key_file;
};

class FakeGoogle {
 public:
  // `captures` are the route pattern's sub-matches 1..n, at indices 0..n-1.
  using Handler = std::function<FakeReply(const RecordedRequest&, const std::vector<std::string>& captures)>;

  explicit FakeGoogle(FakeGoogleOptions options = {});
  ~FakeGoogle();
  FakeGoogle(const FakeGoogle&) = delete;
  FakeGoogle& operator=(const FakeGoogle&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" (https with TLS options).
  std::string base_url() const;
  // Every Google endpoint under the fake (token "/token", user information "/v1/userinfo",
  // "/tasks/v1", "/calendar/v3", "/o/oauth2/v2/auth").
  GoogleEndpoints endpoints() const { return GoogleEndpoints::under(base_url()); }

  // Replies for a method and a raw path, used in order; the last one keeps answering.
  // Scripts win over routes.
  void script(const std::string& method, const std::string& path, FakeReply reply);
  // A handler for a method and a raw path that matches `path_pattern` whole (ECMAScript
  // regex). Routes are tried in the order added.
  void route(const std::string& method, const std::string& path_pattern, Handler handler);
  void clear_scripts();
  // Requests for this method and raw path wait (at most kMaxDelay) until `release`, so a
  // test can see what its client shows while an answer is outstanding.
  void hold(const std::string& method, const std::string& path);
  void release();

  // The log, oldest first (at most kMaxLogged entries; older ones are dropped).
  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(std::string_view method, std::string_view path) const;
  std::size_t request_count() const;
  void clear_requests();

  // Waits until at least `count` requests were received (bounded by `limit`).
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

  static constexpr std::size_t kMaxLogged = 10000;
  static constexpr std::chrono::milliseconds kMaxDelay{60000};

 private:
  void handle(const httplib::Request& req, httplib::Response& res);
  FakeReply pick(const RecordedRequest& r);
  // False when the fake stops during the wait.
  bool wait(std::chrono::milliseconds d);

  struct Route {
    std::string method;
    std::regex pattern;
    Handler handler;
  };

  FakeGoogleOptions options_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex m_;
  mutable std::condition_variable cv_;
  bool stopping_ = false;
  std::map<std::pair<std::string, std::string>, std::vector<FakeReply>> scripts_;
  std::vector<Route> routes_;
  std::set<std::pair<std::string, std::string>> held_;
  std::vector<RecordedRequest> log_;
  std::size_t total_ = 0;
};

// Removes the proxy environment variables, so no test goes through a proxy that the
// developer's shell names. Called before main in every binary that links the fakes.
void clear_proxy_environment();

}  // namespace ardun::testing
