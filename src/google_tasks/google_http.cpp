#include "google_tasks/google_http.hpp"

#include "common/url.hpp"
#include "core/app.hpp"

namespace ardun {

// ---- The client ----------------------------------------------------------------------

GoogleHttpOptions GoogleHttpOptions::from(const AppConfig& config) {
  GoogleHttpOptions o;
  o.head_timeout = config.google_http_timeout;
  o.body_timeout = config.google_http_timeout;
  o.extra_ca_file = config.extra_ca_file;
  return o;
}

Result<GoogleHttpClient> build_google_http_client(const GoogleProxyConfig& proxy, const GoogleHttpOptions& options) {
  HttpClientOptions o;
  o.head_timeout = options.head_timeout;
  o.body_timeout = options.body_timeout;
  o.extra_ca_file = options.extra_ca_file;
  if (proxy.mode == "none") {
    o.proxy = HttpProxyMode::none;
  } else if (proxy.mode == "custom") {
    ARDUN_ASSIGN(std::string normalised, normalize_proxy_url(proxy.url));
    auto parsed = url::parse_url(normalised);
    if (!parsed.ok()) return err(std::string(kProxyUrlInvalidText));
    o.proxy = HttpProxyMode::custom;
    o.proxy_url = parsed->serialize();
  }  // anything else: the environment's proxy
  auto client = HttpClient::build(o);
  if (!client.ok()) return err(client_build_error(client.error()));
  return std::move(client).value();
}

Result<GoogleHttpClient> build_google_http_client(App& app) {
  return build_google_http_client(load_proxy_config(app), GoogleHttpOptions::from(app.config()));
}

// ---- The error forms -------------------------------------------------------------------

std::string google_connect_error(std::string_view operation, std::string_view client_error) {
  return std::string(operation) + "：无法连接 Google 服务：" + std::string(client_error);
}

std::string google_read_error(std::string_view operation, std::string_view client_error) {
  return std::string(operation) + "：无法读取 Google 响应：" + std::string(client_error);
}

std::string google_status_error(std::string_view operation, int status, std::string_view body) {
  return std::string(operation) + "：HTTP " + status_text(status) + "，" + std::string(body);
}

std::string google_parse_error(std::string_view operation, std::string_view reader_error) {
  return std::string(operation) + "：响应解析失败：" + std::string(reader_error);
}

std::string client_build_error(std::string_view client_error) {
  return "创建网络客户端失败：" + std::string(client_error);
}

Result<std::string> read_google_reply(GoogleHttpClient& client, const GoogleHttpRequest& request,
                                      std::string_view operation) {
  auto reply = client.send(request);
  if (!reply.ok()) return err(google_connect_error(operation, redact_secrets(reply.error(), client, request)));
  auto text = reply->text();
  if (!text.ok()) return err(google_read_error(operation, redact_secrets(text.error(), client, request)));
  if (reply->status < 200 || reply->status > 299)
    return err(google_status_error(operation, reply->status, redact_secrets(*text, client, request)));
  return std::move(text).value();
}

std::string encode_path_id(std::string_view id) { return url::form_urlencode_component(id); }

}  // namespace ardun
