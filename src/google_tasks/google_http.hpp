#pragma once
// The HTTP client of every Google call (the plain client with the proxy setting and the
// app's options), and the four error texts in which every Google failure is reported.
// Other code searches those texts (for "http 401", "无法连接", "error sending request",
// "invalid_grant"...), so they are fixed byte for byte.
//
// Sending a Google request:
//   ARDUN_ASSIGN(auto client, build_google_http_client(app));
//   auto req = GoogleHttpRequest::get(base + "/users/@me/lists");
//   req.add_query("maxResults", "1000").bearer(token);
//   ARDUN_ASSIGN(std::string body, read_google_reply(client, req, "获取 Google 任务列表失败"));
//   ... parse body; on a reader failure: google_parse_error(operation, reader_message)
#include <chrono>
#include <string>
#include <string_view>

#include "common/http_client.hpp"
#include "common/result.hpp"
#include "google_tasks/proxy_setting.hpp"

namespace ardun {

struct AppConfig;
class App;

// The plain client under every Google call, by the names the Google code uses.
using GoogleHttpRequest = HttpRequest;
using GoogleHttpReply = HttpReply;
using GoogleHttpClient = HttpClient;

struct GoogleHttpOptions {
  // The two windows: sending until the reply's head, then reading the body.
  std::chrono::milliseconds head_timeout{30000};
  std::chrono::milliseconds body_timeout{30000};
  std::string extra_ca_file;  // trusted besides the system's CAs

  static GoogleHttpOptions from(const AppConfig& config);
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

std::string google_connect_error(std::string_view operation, std::string_view client_error);
std::string google_read_error(std::string_view operation, std::string_view client_error);
std::string google_status_error(std::string_view operation, int status, std::string_view body);
// `reader_error` is the JSON reader's message with " at line {line} column {column}".
std::string google_parse_error(std::string_view operation, std::string_view reader_error);
std::string client_build_error(std::string_view client_error);

// Sends, reads the whole body as text and requires a status from 200 to 299, in that
// order; answers the body text or the first failure in its form, with the secrets that
// the request carried redacted (a server or proxy may echo the request).
Result<std::string> read_google_reply(GoogleHttpClient& client, const GoogleHttpRequest& request,
                                      std::string_view operation);

// An id as it stands in a URL path: the form encoding of its bytes ("a b/c" → "a+b%2Fc").
std::string encode_path_id(std::string_view id);

}  // namespace ardun
