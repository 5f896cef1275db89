#pragma once
// The two readers between the account code and Google: the token endpoint's reply and
// the OpenID Connect user information that tells whose an access token is.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "google_tasks/google_http.hpp"

namespace ardun {

inline constexpr std::string_view kUserInfoOperation = "读取 Google 账户信息失败";

struct TokenResponse {
  std::string access_token;  // not examined further (may be empty)
  std::optional<std::uint64_t> expires_in;
  std::optional<std::string> refresh_token;
  std::optional<std::string> id_token;
};

struct GoogleUserInfo {
  std::optional<std::string> sub;  // absent when blank in the reply; otherwise as sent
  std::optional<std::string> name;
  std::optional<std::string> email;
  std::optional<std::string> picture;
};

// Strict readers of the reply bodies ("struct TokenResponse", "struct GoogleUserInfo" in
// the reader's texts; messages end " at line L column C").
Result<TokenResponse> parse_token_response(std::string_view body);
Result<GoogleUserInfo> parse_google_user_info(std::string_view body);

// Sends a prepared POST to the token endpoint and reads the reply; failures are the four
// Google forms with the caller's operation text.
Result<TokenResponse> read_token_response(GoogleHttpClient& client, const GoogleHttpRequest& request,
                                          std::string_view operation);

// GET of the user-information endpoint (`userinfo_url`, the configured endpoint) with the
// token in the Authorization header only.
Result<GoogleUserInfo> fetch_google_user_info(GoogleHttpClient& client, const std::string& userinfo_url,
                                              std::string_view access_token);

}  // namespace ardun
