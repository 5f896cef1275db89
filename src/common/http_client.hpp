#pragma once
// A plain HTTP client over libcurl: one request at a time, redirects followed, a proxy
// chosen per client, two time-out windows (until the reply's head, then the body), extra
// trusted CAs, and the redaction of the secrets a request carries from any text about it.
// Its failure texts ("builder error", "error sending request for url (…)", "error
// decoding response body"...) are searched by callers, so they are fixed byte for byte.
//
//   ARDUN_ASSIGN(auto client, HttpClient::build(options));
//   auto req = HttpRequest::get(url);
//   req.add_query("maxResults", "1000").bearer(token);
//   ARDUN_ASSIGN(HttpReply reply, client.send(req));
//   ARDUN_ASSIGN(std::string text, reply.text());
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace ardun {

// ---- Requests and replies ------------------------------------------------------------

struct HttpRequest {
  std::string method = "GET";
  std::string url;  // never carries a secret: error texts show it
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  // What this request carries that no error text may show: the bearer token and the
  // OAuth credential form values (refresh token, client secret, authorisation code, verifier).
  std::vector<std::string> secrets;

  static HttpRequest get(std::string url);
  static HttpRequest with_method(std::string method, std::string url);
  // Appends one form-encoded pair to the URL's query.
  HttpRequest& add_query(std::string_view key, std::string_view value);
  // The `authorization` header with "Bearer " and the token (kept as a secret).
  HttpRequest& bearer(std::string_view access_token);
  HttpRequest& header(std::string name, std::string value);
  // A form-encoded body with its content type; the values of the OAuth credential fields
  // (refresh_token, client_secret, code, code_verifier) are kept as secrets.
  HttpRequest& form_body(const std::vector<std::pair<std::string, std::string>>& pairs);
  // A JSON body; `content-type` application/json unless a content type is set already.
  HttpRequest& json_body(std::string json_text);
  bool has_header(std::string_view name) const;
};

struct HttpReply {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // the final reply's, as sent
  std::string body;                       // the bytes received
  std::optional<std::string> body_error;  // the client's text when the body broke off

  // First header of that name (any case).
  std::optional<std::string> header(std::string_view name) const;
  // The charset that Content-Type names, lower case; none when it names none.
  std::optional<std::string> charset() const;
  // The whole body as text, decoded by its charset (UTF-8 when none is named); the
  // client's text "error decoding response body" when it broke off or does not decode.
  Result<std::string> text() const;
};

// ---- The client ----------------------------------------------------------------------

enum class HttpProxyMode {
  system,  // libcurl reads http_proxy, HTTPS_PROXY, ALL_PROXY, NO_PROXY...
  none,    // no proxy at all, whatever the environment says
  custom,  // every request through `proxy_url`, NO_PROXY ignored
};

struct HttpClientOptions {
  // The two windows: sending until the reply's head, then reading the body.
  std::chrono::milliseconds head_timeout{30000};
  std::chrono::milliseconds body_timeout{30000};
  std::string extra_ca_file;  // trusted besides the system's CAs
  HttpProxyMode proxy = HttpProxyMode::system;
  std::string proxy_url;  // custom: the proxy's address as libcurl takes it
};

// One client serves one operation (its requests may share a connection) and is then
// dropped. Not for use by two threads at once.
class HttpClient {
 public:
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  // "builder error" when libcurl cannot be set up or the extra CA file cannot be read.
  static Result<HttpClient> build(const HttpClientOptions& options);

  // Sends one request and reads its reply. The error is the client's text for a request
  // that could not be built or sent or whose head did not arrive ("builder error",
  // "error sending request for url (…)", "error following redirect for url (…)"). A
  // body that breaks off afterwards gives a reply with `body_error` set.
  Result<HttpReply> send(const HttpRequest& request);
  // The proxy credentials this client may send (the password, and the user:password pair
  // as it goes out in Proxy-Authorization), which no error text may show.
  const std::vector<std::string>& secrets() const;

  struct Impl;

 private:
  explicit HttpClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// "404 Not Found"; "599 <unknown status code>" for a code without a standard phrase.
std::string status_text(int status);
std::optional<std::string_view> reason_phrase(int status);

// `text` with every secret replaced by "[redacted]", also in the forms in which an echo of
// the request would show it (form- and percent-encoded, JSON-escaped, base64).
inline constexpr std::string_view kRedacted = "[redacted]";
inline constexpr std::size_t kMinRedactedBytes = 4;  // shorter secrets are left alone
std::string redact_secrets(std::string_view text, const std::vector<std::string>& secrets);
// The secrets of the request and of the client, redacted from `text`.
std::string redact_secrets(std::string_view text, const HttpClient& client, const HttpRequest& request);

}  // namespace ardun

// Pieces of the wire format, shared by every client over libcurl.
namespace ardun::http {

// Without the optional white space around a header value (and a line's CR LF).
std::string_view trim_ows(std::string_view s);
// A method or header name: one or more token characters.
bool is_token(std::string_view s);
// No control character but tab.
bool is_header_value(std::string_view s);
// The first header of that name (any case).
std::optional<std::string> find_header(const std::vector<std::pair<std::string, std::string>>& headers,
                                       std::string_view name);
// A Content-Length value: decimal digits only, at most 19 of them.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

}  // namespace ardun::http
