#pragma once
// The desktop sign-in: Google's consent page in the user's browser, the redirect on a
// one-shot loopback listener, the code exchange with PKCE, the account's identity from
// the user-information endpoint, then the stored account, the cached token and the
// hand-off to the maker account. The Google access lock is held from start to end.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "google_tasks/account_status.hpp"
#include "google_tasks/google_http.hpp"
#include "google_tasks/oauth_redirect_listener.hpp"

namespace ardun {

class App;
struct GoogleTasksState;
struct TokenResponse;

inline constexpr std::string_view kCodeExchangeOperation = "换取 Google token 失败";
inline constexpr std::string_view kMalformedCallbackText = "OAuth 回调请求格式不正确";
inline constexpr std::string_view kSignInRefusedPrefix = "Google 登录被取消或失败：";
inline constexpr std::string_view kStateMismatchText = "OAuth state 校验失败，请重新登录";
inline constexpr std::string_view kMissingCodeText = "OAuth 回调缺少授权 code";
inline constexpr std::string_view kNoNewCredentialsText = "Google 未返回新账号的安全凭据，请重新登录。";

// Google's published prefix of authorisation scopes.
inline constexpr std::string_view kGoogleScopePrefix = "https://www.googleapis.com/auth/";
// The three API scopes, then the OpenID Connect ones.
std::string sign_in_scope_text();

inline constexpr std::string_view kEnglishResultPage =
    "<!doctype html><html lang=\"en\"><meta charset=\"utf-8\"><body><h2>Ardun sign-in is processing</h2>"
    "<p>Return to the desktop app to check the result, then close this window.</p></body></html>";
inline constexpr std::string_view kChineseResultPage =
    "<!doctype html><html lang=\"zh-CN\"><meta charset=\"utf-8\"><body><h2>Ardun 登录处理中</h2>"
    "<p>请回到桌面应用查看登录结果，然后关闭此窗口。</p></body></html>";

// The Chinese page only for the stored language "zh" exactly.
std::string_view result_page_for(const std::optional<std::string>& ui_language);
// The status line, the two headers, the blank line and the page.
std::string result_page_response(std::string_view page);

// base64url without padding of the verifier's SHA-256: 43 characters.
std::string pkce_code_challenge(std::string_view verifier);

struct AuthorizationRequest {
  std::string client_id;
  std::string redirect_uri;
  std::string code_challenge;
  std::string nonce;
  std::string state;
};
// The endpoint with the form-encoded query in its fixed order.
std::string build_authorization_url(std::string_view endpoint, const AuthorizationRequest& request);

// "http://127.0.0.1:{port}/".
std::string loopback_redirect_uri(std::uint16_t port);

// The query of the received request, the last value of a repeated key winning; or the
// text for nothing received, a request line without a target, or a target that is no URL.
Result<std::map<std::string, std::string>> read_redirect_query(std::string_view received);
// The authorisation code, unless Google reports an error or the state differs.
Result<std::string> judge_redirect_query(const std::map<std::string, std::string>& query,
                                         std::string_view expected_state);

Result<TokenResponse> exchange_authorization_code(GoogleHttpClient& client, const std::string& token_url,
                                                  std::string_view client_id, std::string_view client_secret,
                                                  std::string_view code, std::string_view code_verifier,
                                                  std::string_view redirect_uri);

// Read from the ID token's payload without checking its signature: they only fill gaps
// of the profile, never the identity.
struct GoogleIdTokenClaims {
  std::optional<std::string> name;
  std::optional<std::string> email;
  std::optional<std::string> picture;
};
std::optional<GoogleIdTokenClaims> decode_id_token_claims(std::string_view id_token);

struct SignInOptions {
  RedirectWaitBounds wait;
};

Result<GoogleAuthStatus> run_oauth_sign_in(App& app, GoogleTasksState& state,
                                           const std::optional<std::string>& client_id_override,
                                           const std::optional<std::string>& client_secret_override,
                                           const SignInOptions& options = {});

}  // namespace ardun
