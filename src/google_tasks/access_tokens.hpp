#pragma once
// The access token of every Google request and the identity questions asked before
// touching account data: which account is connected, and whether it is still the one
// the front end believed in when it issued a command.
//
// A Google Tasks or Calendar operation:
//   ARDUN_ASSIGN(std::string token, get_valid_access_token(app, state));
//   ARDUN_ASSIGN(auto client, build_google_http_client(app));
//   ... req.bearer(token) ...
// A direct mutation first checks the account it was issued for:
//   ARDUN_ASSIGN(auto access, lock_google_access(state));
//   ARDUN_TRY(check_google_account_expectation(app, state, expected));
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "google_tasks/google_http.hpp"
#include "google_tasks/token_replies.hpp"

namespace ardun {

class App;
struct GoogleTasksState;
struct GoogleAccountExpectation;

inline constexpr std::string_view kRefreshTokenOperation = "刷新 Google token 失败";
inline constexpr std::string_view kAuthorizationExpiredPrefix =
    "Google authorization expired or was revoked. Please sign in again. Details: ";
inline constexpr std::string_view kAccountNotConnectedText = "GOOGLE_ACCOUNT_NOT_CONNECTED";
inline constexpr std::string_view kAccountContextChangedText = "ACCOUNT_CONTEXT_CHANGED";

// A cached token is served only while it has more than this left.
inline constexpr std::chrono::seconds kAccessTokenMargin{60};
// The lifetime of a token whose reply named none.
inline constexpr std::chrono::seconds kDefaultAccessTokenLifetime{3600};

// A token for the verified account: the cached one while it is fresh and belongs to
// that account, else a new one from the stored refresh token, checked against Google's
// user information, with the account's credentials and profile stored again. A refused
// refresh token signs the account out. Holds the Google access lock throughout (a nested
// take when the caller holds it).
Result<std::string> get_valid_access_token(App& app, GoogleTasksState& state);

// POST of the refresh grant to the token endpoint (`token_url`) on the caller's client.
Result<TokenResponse> refresh_access_token(GoogleHttpClient& client, const std::string& token_url,
                                           std::string_view client_id, std::string_view client_secret,
                                           std::string_view refresh_token);

// Whether a refresh failure is Google refusing the refresh token itself.
bool is_invalid_grant_error(std::string_view error_text);

// Replaces the cached token: `expires_in` seconds (or an hour when none) from now on the
// app's monotonic clock, for the account `sub`. Also the last step of a sign-in.
Status cache_access_token(App& app, GoogleTasksState& state, std::string_view access_token,
                          std::optional<std::uint64_t> expires_in, std::string_view sub);

// The connected account's id: "GOOGLE_ACCOUNT_NOT_CONNECTED" without a stored refresh
// token; a missing profile is repaired by one refresh, and "GOOGLE_IDENTITY_INVALID"
// when even that leaves none. Holds the Google access lock throughout.
Result<std::string> require_connected_account(App& app, GoogleTasksState& state);

// "ACCOUNT_CONTEXT_CHANGED" unless the generation and the connected account are still
// the expected ones (a stale generation is refused before anything is read).
Status check_google_account_expectation(App& app, GoogleTasksState& state,
                                        const GoogleAccountExpectation& expected);

}  // namespace ardun
