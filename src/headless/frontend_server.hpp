#pragma once
// Test-only serve mode of the headless host (--serve-frontend DIST_DIR): serves the built
// pages on 127.0.0.1 and gives them the page bridge over a WebSocket, so a real browser
// can drive the real core.
//
//   GET /            index.html with <script src="/__bridge.js"> put before the bundle
//   GET /__bridge.js the bridge (bridge_page_script.cpp)
//   GET /<file>      a file under DIST_DIR (no path leaves it)
//   GET /__bridge?token=T&window=W   the WebSocket; W is "main" (default) or "quick-add"
//
// The WebSocket is refused (403) without the run's token or with an Origin other than the
// served one; every request is refused (421) unless its Host is the served address.
// Invocations take the dispatcher path of stdin invocations (window W, the application's
// own pages) and are answered on their socket; the events of window W go to its sockets
// as well as to stdout.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "common/result.hpp"
#include "headless/host_setup.hpp"
#include "core/app.hpp"

namespace ardun::headless {

extern const std::string kBridgePageScript;

inline constexpr const char* kBridgeScriptPath = "/__bridge.js";
inline constexpr const char* kBridgeSocketPath = "/__bridge";

class FrontendServer {
 public:
  // Binds 127.0.0.1 on a port the system picks and serves from its own thread.
  // `after_call` runs on the server's thread once a page's call has been answered.
  static Result<std::unique_ptr<FrontendServer>> start(App& app, HostServices& services,
                                                       const std::filesystem::path& dist,
                                                       std::function<void()> after_call = nullptr);
  ~FrontendServer();
  FrontendServer(const FrontendServer&) = delete;
  FrontendServer& operator=(const FrontendServer&) = delete;

  // http://127.0.0.1:PORT/?token=TOKEN: the page's address, with the token it needs.
  std::string page_url() const;

  struct Impl;

 private:
  explicit FrontendServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace ardun::headless
