#pragma once
// A browser stand-in for the sign-in: it reads the state and the redirect address from
// the authorisation URL it is given, connects to the loopback listener and sends a
// scripted request, then reads the answer until the listener closes. Every wait is
// bounded. Used in-process (with a recording opener) and by the scripted-browser program.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ardun::testing {

struct AuthorizationPage {
  std::string url;
  std::string endpoint;  // the address before '?'
  std::vector<std::pair<std::string, std::string>> pairs;  // the query, decoded, in order
  std::map<std::string, std::string> query;
  std::string state;
  std::string redirect_uri;
  std::uint16_t port = 0;
};
// None when the URL has no query or no loopback redirect address.
std::optional<AuthorizationPage> read_authorization_url(const std::string& url);

// "GET {target} HTTP/1.1" with a Host header and the blank line.
std::string redirect_request(const AuthorizationPage& page, const std::string& target);

// A connection the browser opens before the one that carries its chunks.
struct EarlyConnection {
  enum class Kind {
    idle,     // a speculative connection: sends nothing, stays open
    closed,   // the same, closed again before the real connection opens
    request,  // sends "GET {target}" and reads the answer to the end first
  };
  Kind kind = Kind::idle;
  std::string target;
};

// What the browser sends: the first chunk at once, every later one only after the
// listener answered or closed (so the listener's single read sees the first alone).
// No chunks at all: connect and close at once. `connect` false: never connect.
struct BrowserScript {
  bool connect = true;
  std::vector<EarlyConnection> early;
  std::function<std::vector<std::string>(const AuthorizationPage&)> chunks;
  // Between two chunks, so each goes out in its own segment.
  std::chrono::milliseconds chunk_pause{100};

  static BrowserScript redirect_with(std::function<std::string(const AuthorizationPage&)> target);
  static BrowserScript success(std::string code = "auth-code");  // "/?state=…&code=…"
  static BrowserScript wrong_state();
  static BrowserScript error_reply(std::string error = "access_denied");  // and a wrong state
  static BrowserScript close_at_once();
  static BrowserScript no_connection();
  static BrowserScript silent();  // connects, sends nothing
  // `idle` speculative connections held open, then the redirect of `then` on a new one.
  static BrowserScript preconnect_first(std::size_t idle = 1, BrowserScript then = success());
  // A speculative connection closed unused, then the redirect of `then`.
  static BrowserScript closed_preconnect_first(BrowserScript then = success());
  // A request for another address first (a page icon), then the redirect of `then`.
  static BrowserScript other_request_first(std::string target = "/favicon.ico", BrowserScript then = success());
};

struct BrowserVisit {
  bool opened = false;     // a URL was handed over
  bool connected = false;  // the connection that carries the chunks
  std::string response;    // every byte the listener sent on it
  // What each early connection but a closed one received until the listener closed it:
  // requests as they finish, idle ones after the chunks' connection.
  std::vector<std::string> early_responses;
  std::string error;       // why the visit stopped early, if it did
};

BrowserVisit visit(const std::string& url, const BrowserScript& script,
                   std::chrono::milliseconds limit = std::chrono::seconds(10));

// Runs a visit on its own thread for each URL handed to `open` (the opener's listener).
class ScriptedBrowser {
 public:
  explicit ScriptedBrowser(BrowserScript script) : script_(std::move(script)) {}
  ~ScriptedBrowser();
  ScriptedBrowser(const ScriptedBrowser&) = delete;
  ScriptedBrowser& operator=(const ScriptedBrowser&) = delete;

  void open(const std::string& url);
  // Joins the visits and returns the first (an unopened one when none happened).
  BrowserVisit wait();
  std::vector<std::string> urls() const;

 private:
  BrowserScript script_;
  mutable std::mutex m_;
  std::vector<std::string> urls_;
  std::vector<std::thread> threads_;
  std::vector<BrowserVisit> visits_;
};

}  // namespace ardun::testing
