#include "google_tasks/google_api.hpp"

#include "google_tasks/access_tokens.hpp"
#include "google_tasks/account_state.hpp"
#include "core/app.hpp"

namespace ardun {

std::string google_dot_id_error(std::string_view operation, std::string_view id) {
  std::string out(operation);
  out += "：无效的 ID \"";
  out += id;
  out += "\"，不能是 \".\" 或 \"..\"";
  return out;
}

Result<std::string> google_path_id(std::string_view operation, std::string_view id) {
  if (id == "." || id == "..") return err(google_dot_id_error(operation, id));
  return encode_path_id(id);
}

Result<GoogleSession> open_google_session(App& app, GoogleTasksState& state) {
  ARDUN_ASSIGN(LockGuard access, lock_google_access(state));
  ARDUN_ASSIGN(std::string token, get_valid_access_token(app, state));
  ARDUN_ASSIGN(GoogleHttpClient client, build_google_http_client(app));
  return GoogleSession{std::move(access), std::move(token), std::move(client)};
}

GoogleHttpRequest google_api_request(std::string method, std::string url, std::string_view access_token,
                                     const GoogleQuery& query, const std::optional<Json>& body) {
  auto request = GoogleHttpRequest::with_method(std::move(method), std::move(url));
  request.bearer(access_token);
  for (const auto& [key, value] : query) request.add_query(key, value);
  if (body) request.json_body(to_json_text(*body));
  return request;
}

Status send_google_request(GoogleHttpClient& client, const GoogleHttpRequest& request, std::string_view operation) {
  ARDUN_TRY(read_google_reply(client, request, operation));
  return {};
}

}  // namespace ardun
