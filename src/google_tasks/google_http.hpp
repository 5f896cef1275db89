#pragma once
// The HTTP client of every Google call, with the four error texts in which every Google
// failure is reported. Other code searches those texts (for "http 401", "无法连接",
// "error sending request", "invalid_grant"...), so they are fixed byte for byte.
//
// Sending a Google request:
//   ARDUN_ASSIGN(auto client, build_google_http_client(app));
//   auto req = GoogleHttpRequest::get(base + "/users/@me/lists");
//   req.add_query("maxResults", "1000").bearer(token);
//   ARDUN_ASSIGN(std::string body, read_google_reply(client, req, "获取 Google 任务列表失败"));
//   ... parse body; on a reader failure: google_parse_error(operation, reader_message)
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "google_tasks/proxy_setting.hpp"

namespace ardun {

struct AppConfig;
class App;

// ---- Requests and replies ------------------------------------------------------------

struct GoogleHttpRequest {
  std::string method = "GET";
  std::string url;  // never carries a token: error texts show it
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  // What this request carries that no error text may show: the bearer token and the
  // secret form values (refresh token, client secret, authorisation code, verifier).
  std::vector<std::string> secrets;

  static GoogleHttpRequest get(std::string url);
  static GoogleHttpRequest with_method(std::string method, std::string url);
  // Appends one form-encoded pair to the URL's query.
  GoogleHttpRequest& add_query(std::string_view key, std::string_view value);
  // The `authorization` header with "Bearer " and the token (kept as a secret).
  GoogleHttpRequest& bearer(std::string_view access_token);
  GoogleHttpRequest& header(std::string name, std::string value);
  // A form-encoded body with its content type.
  GoogleHttpRequest& form_body(const std::vector<std::pair<std::string, std::string>>& pairs);
  // A JSON body; `content-type` application/json unless a content type is set already.
  GoogleHttpRequest& json_body(std::string json_text);
  bool has_header(std::string_view name) const;
};

struct GoogleHttpReply {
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

struct GoogleHttpOptions {
  // The two windows: sending until the reply's head, then reading the body.
  std::chrono::milliseconds head_timeout{30000};
  std::chrono::milliseconds body_timeout{30000};
  std::string extra_ca_file;  // trusted besides the system's CAs

  static GoogleHttpOptions from(const AppConfig& config);
};

// One client serves one operation (its requests may share a connection) and is then
// dropped. Not for use by two threads at once.
class GoogleHttpClient {
 public:
  GoogleHttpClient(GoogleHttpClient&&) noexcept;
  GoogleHttpClient& operator=(GoogleHttpClient&&) noexcept;
  ~GoogleHttpClient();

  // Sends one request and reads its reply. The error is the client's text for a request
  // that could not be built or sent or whose head did not arrive ("builder error",
  // "error sending request for url (…)", "error following redirect for url (…)"). A
  // body that breaks off afterwards gives a reply with `body_error` set.
  Result<GoogleHttpReply> send(const GoogleHttpRequest& request);
  // The proxy credentials this client may send (the password, and the user:password pair
  // as it goes out in Proxy-Authorization), which no error text may show.
  const std::vector<std::string>& secrets() const;

  struct Impl;

 private:
  explicit GoogleHttpClient(std::unique_ptr<Impl> impl);
  friend Result<GoogleHttpClient> build_google_http_client(const GoogleProxyConfig&, const GoogleHttpOptions&);
  std::unique_ptr<Impl> impl_;
};

// A new client for the given setting: "none" uses no proxy at all, "custom" sends every
// request through the (again normalised) address, anything else uses the proxy
// environment variables (http_proxy, HTTPS_PROXY, ALL_PROXY, NO_PROXY). Fails with the
// normalisation text of a bad custom address or "创建网络客户端失败：{error}".
Result<GoogleHttpClient> build_google_http_client(const GoogleProxyConfig& proxy, const GoogleHttpOptions& options);
// The client of one Google operation: the stored setting and the app's options. Callers
// hold the Google access lock.
Result<GoogleHttpClient> build_google_http_client(App& app);

// ---- The error forms -------------------------------------------------------------------

// "404 Not Found"; "599 <unknown status code>" for a code without a standard phrase.
std::string status_text(int status);
std::optional<std::string_view> reason_phrase(int status);

std::string google_connect_error(std::string_view operation, std::string_view client_error);
std::string google_read_error(std::string_view operation, std::string_view client_error);
std::string google_status_error(std::string_view operation, int status, std::string_view body);
// `reader_error` is the JSON reader's message with " at line {line} column {column}".
std::string google_parse_error(std::string_view operation, std::string_view reader_error);
std::string client_build_error(std::string_view client_error);

// `text` with every secret replaced by "[redacted]", also in the forms in which an echo of
// the request would show it (form- and percent-encoded, JSON-escaped, base64).
inline constexpr std::string_view kRedacted = "[redacted]";
inline constexpr std::size_t kMinRedactedBytes = 4;  // shorter secrets are left alone
std::string redact_secrets(std::string_view text, const std::vector<std::string>& secrets);
// The secrets of the request and of the client, redacted from `text`.
std::string redact_secrets(std::string_view text, const GoogleHttpClient& client, const GoogleHttpRequest& request);

// Sends, reads the whole body as text and requires a status from 200 to 299, in that
// order; answers the body text or the first failure in its form, with the secrets that
// the request carried redacted (a server or proxy may echo the request).
Result<std::string> read_google_reply(GoogleHttpClient& client, const GoogleHttpRequest& request,
                                      std::string_view operation);

// An id as it stands in a URL path: the form encoding of its bytes ("a b/c" → "a+b%2Fc").
std::string encode_path_id(std::string_view id);

}  // namespace ardun
