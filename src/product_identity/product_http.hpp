#pragma once
// The HTTP machinery under the product-service client. Ours over libcurl because the
// client must tell a request that provably never left the machine (a failed lookup,
// connection or TLS handshake) from one that may have reached the service, must refuse
// an announced length before reading, and must be able to leave a body unread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ardun {

struct ProductHttpRequest {
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
  std::optional<std::string> body;
  bool suppress_accept = false;  // no Accept header at all
};

struct ProductHttpReply {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // raw values, in order
  std::optional<std::uint64_t> declared_length;             // Content-Length
  bool body_read = false;      // the body was asked for
  std::string body;            // at most the limit + 1 bytes
  bool body_over_limit = false;  // more than the limit arrived (reading stopped)
  bool body_failed = false;      // the body broke off or a read timed out

  // The first header of that name (any case), raw.
  std::optional<std::string> header(std::string_view name) const;
};

struct ProductHttpOptions {
  std::chrono::milliseconds connect_timeout{5000};
  std::chrono::milliseconds read_timeout{15000};  // the head, then each body read afresh
  std::string extra_ca_file;
  std::size_t body_limit = 131072;
};

// No reply: whether the request provably never reached the service.
struct ProductTransportFailure {
  bool local = false;
};

struct ProductHttpOutcome {
  std::optional<ProductHttpReply> reply;  // none: transport failure
  ProductTransportFailure failure;
};

class ProductHttpClient {
 public:
  ProductHttpClient(ProductHttpClient&&) noexcept;
  ProductHttpClient& operator=(ProductHttpClient&&) noexcept;
  ~ProductHttpClient();

  // Decides at the head whether the body is read (false: the reply is dropped unread).
  using HeadDecision = std::function<bool(const ProductHttpReply& head)>;
  ProductHttpOutcome send(const ProductHttpRequest& request, const HeadDecision& read_body);

  struct Impl;
  static std::optional<ProductHttpClient> build(const ProductHttpOptions& options);

 private:
  explicit ProductHttpClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace ardun
