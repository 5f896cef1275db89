#pragma once
// The command line of the headless host. These switches exist only here: the product
// reads none of them.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace ardun::headless {

// A loopback port nothing listens on: an address that is never a real host.
inline constexpr const char* kClosedLoopbackBase = "http://127.0.0.1:9";

struct HostOptions {
  std::optional<std::filesystem::path> roaming_base;  // none: unresolvable
  std::optional<std::filesystem::path> local_base;    // none: unresolvable
  std::string google_base = kClosedLoopbackBase;
  std::string site_base = kClosedLoopbackBase;
  std::string ca_file;               // empty: no extra trusted CA
  // HOST:PORT:ADDRESS:PORT for the maker-site client (a fake at https://maker.test).
  std::optional<std::string> connect_to;
  std::optional<std::string> update_pubkey;  // this run's update key (base64 of a .pub file)
  // The recording installer launcher appends a JSON line per launch here; without it
  // every launch fails.
  std::optional<std::filesystem::path> launch_log;
  std::string credentials = "memory";  // "memory", or a JSON file of target name to stored text
  std::optional<std::string> browser;  // program run with the address as its one argument
  // Serve these built pages on 127.0.0.1 with the page bridge over a WebSocket
  // (frontend_server.hpp); only for the end-to-end tests.
  std::optional<std::filesystem::path> serve_frontend;
  // A sign-in's wait for the browser, in place of the product's 10 minutes.
  std::optional<std::chrono::milliseconds> browser_wait;
  bool no_tray = false;  // start as without a default window icon: no tray is built
  // The test clock's wall time from the start (the host request `clock` moves or frees it).
  std::optional<std::int64_t> system_now;

  bool credentials_in_memory() const { return credentials == "memory"; }
};

// Reads `--flag VALUE` or `--flag=VALUE`; an unknown, repeated or empty flag is an error.
Result<HostOptions> parse_host_options(int argc, char** argv);

const char* host_usage_text();

}  // namespace ardun::headless
