/*
 * Reads the token reply and the user information reply, each through a static field table that
 * drives the JSON reader. The two parsers work on text alone, while the two network functions
 * fetch a body through read_google_reply and hand it to the matching parser. A parse failure is
 * redacted first and then wrapped with the operation text, so the reader's raw message does not
 * leave these functions.
 */
#include "google_tasks/token_replies.hpp"

#include "common/json_reader.hpp"
#include "common/text.hpp"

namespace ardun {
namespace {

const json::Record<TokenResponse>& token_response_record() {
  // Built on the first call and shared afterwards; the language initialises a local static once,
  // even when several threads arrive together. A reply without `access_token` fails, while the
  // other three members may be missing.
  static const json::Record<TokenResponse> r{"TokenResponse",
                                             {
                                                 json::required_text("access_token", &TokenResponse::access_token),
                                                 json::optional_u64("expires_in", &TokenResponse::expires_in),
                                                 json::optional_text("refresh_token", &TokenResponse::refresh_token),
                                                 json::optional_text("id_token", &TokenResponse::id_token),
                                             }};
  return r;
}

// The reply as sent: `sub` is required there.
struct UserInfoReply {
  std::string sub;
  std::optional<std::string> name;
  std::optional<std::string> email;
  std::optional<std::string> picture;
};

const json::Record<UserInfoReply>& user_info_record() {
  // The name given here is the public type's, not the helper struct's, so it is the one that
  // appears in reader errors.
  static const json::Record<UserInfoReply> r{"GoogleUserInfo",
                                             {
                                                 json::required_text("sub", &UserInfoReply::sub),
                                                 json::optional_text("name", &UserInfoReply::name),
                                                 json::optional_text("email", &UserInfoReply::email),
                                                 json::optional_text("picture", &UserInfoReply::picture),
                                             }};
  return r;
}

}  // namespace

Result<TokenResponse> parse_token_response(std::string_view body) {
  return json::read_text(body, token_response_record());
}

Result<GoogleUserInfo> parse_google_user_info(std::string_view body) {
  ARDUN_ASSIGN(UserInfoReply reply, json::read_text(body, user_info_record()));
  GoogleUserInfo info;
  // Trimming serves the test alone: a `sub` of two spaces is left absent, while " 42 " is kept
  // with its spaces. Callers therefore see a missing identity instead of a blank one.
  if (!trim_unicode_white_space(reply.sub).empty()) info.sub = std::move(reply.sub);
  info.name = std::move(reply.name);
  info.email = std::move(reply.email);
  info.picture = std::move(reply.picture);
  return info;
}

Result<TokenResponse> read_token_response(GoogleHttpClient& client, const GoogleHttpRequest& request,
                                          std::string_view operation) {
  ARDUN_ASSIGN(std::string body, read_google_reply(client, request, operation));
  auto parsed = parse_token_response(body);
  // `body` was received successfully at this point, so a failure here means its JSON did not fit
  // the table, not that the request failed.
  if (!parsed.ok()) return err(google_parse_error(operation, redact_secrets(parsed.error(), client, request)));
  return std::move(parsed).value();
}

Result<GoogleUserInfo> fetch_google_user_info(GoogleHttpClient& client, const std::string& userinfo_url,
                                              std::string_view access_token) {
  auto request = GoogleHttpRequest::get(userinfo_url);
  request.bearer(access_token);
  ARDUN_ASSIGN(std::string body, read_google_reply(client, request, kUserInfoOperation));
  auto parsed = parse_google_user_info(body);
  if (!parsed.ok()) return err(google_parse_error(kUserInfoOperation, redact_secrets(parsed.error(), client, request)));
  return std::move(parsed).value();
}

}  // namespace ardun
