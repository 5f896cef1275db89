#pragma once
// The HTTP client of the maker's web site (update check, installer download, feedback).
//
// Built per call. It sends "Ardun/<version>" as its user agent, connects within 10
// seconds, never follows a redirect (a 3xx is an ordinary reply) and ignores the Google
// proxy setting. The request time-out bounds the wait for the reply's head and, afresh,
// each read of its body, so a slow but steady body never times out while a stalled one
// does. Bodies are pulled a chunk at a time and never held whole by the client.
//
//   ARDUN_ASSIGN(auto client, build_service_http_client(app.config(), 15));
//   ARDUN_ASSIGN(auto reply, client.send(ServiceRequest::get(url)));
//   if (reply.status() != 200) ...;
//   ARDUN_ASSIGN(Json body, read_service_json_response(reply));
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"

namespace ardun {

struct AppConfig;

inline constexpr std::string_view kNetworkErrorCode = "NETWORK_ERROR";
inline constexpr std::string_view kInvalidResponseCode = "INVALID_RESPONSE";
// The largest JSON reply that read_service_json_response takes.
inline constexpr std::size_t kServiceJsonLimit = 131072;
// The largest piece one body read hands out.
inline constexpr std::size_t kServiceChunkSize = 65536;

struct ServiceClientOptions {
  std::string user_agent;
  std::chrono::milliseconds connect_timeout{10000};
  std::chrono::milliseconds request_timeout{15000};
  std::string extra_ca_file;            // trusted besides the system's CAs
  std::vector<std::string> connect_to;  // HOST:PORT:ADDRESS:PORT entries (the test host only)

  // The application's user agent, CA and address map with this request time-out.
  static ServiceClientOptions from(const AppConfig& config, std::chrono::milliseconds request_timeout);
};

struct ServiceRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;

  static ServiceRequest get(std::string url);
  ServiceRequest& header(std::string name, std::string value);
};

// A reply whose head has arrived; the body is read from it piece by piece.
class ServiceReply {
 public:
  ServiceReply(ServiceReply&&) noexcept;
  ServiceReply& operator=(ServiceReply&&) noexcept;
  ~ServiceReply();

  int status() const;
  const std::vector<std::pair<std::string, std::string>>& headers() const;
  std::optional<std::string> header(std::string_view name) const;  // the first of that name, any case
  // The declared body length; none when the reply declares none (chunked, or to the end).
  // An unreadable declaration is an error.
  Result<std::optional<std::uint64_t>> content_length() const;

  // The next piece of the body (at most kServiceChunkSize bytes), valid until the next
  // call; empty at the end. Fails when the body breaks off or one read waits longer than
  // the request time-out.
  Result<std::string_view> read_chunk();

  struct Impl;
  explicit ServiceReply(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

class ServiceHttpClient {
 public:
  explicit ServiceHttpClient(ServiceClientOptions options, std::string ca_bundle);
  // Sends the request and waits for the reply's head. Fails when the request cannot be
  // built or sent, the connection is not made in time, or the head does not arrive within
  // the request time-out.
  Result<ServiceReply> send(const ServiceRequest& request);
  const ServiceClientOptions& options() const { return options_; }

 private:
  ServiceClientOptions options_;
  std::string ca_bundle_;  // system CAs and the extra one; empty for libcurl's own
};

// "NETWORK_ERROR" when the client cannot be built (the extra CA cannot be read).
Result<ServiceHttpClient> build_service_http_client(const ServiceClientOptions& options);
Result<ServiceHttpClient> build_service_http_client(const AppConfig& config, int request_timeout_seconds);

// Reads the whole body as one JSON text of any kind: "NETWORK_ERROR" when it cannot be
// read, "INVALID_RESPONSE" when it is longer than kServiceJsonLimit bytes (nothing more
// is read) or is not exactly one JSON text. The status is the caller's to test first.
Result<Json> read_service_json_response(ServiceReply& reply);
// The same checks, answering the body text itself, for callers that read it into a record
// with the strict reader (which refuses what a free-form value forgives: members given
// twice).
Result<std::string> read_service_json_text(ServiceReply& reply);

}  // namespace ardun
