/*
 * Finds out which Google account is connected and supplies its access token. A token request takes
 * the access lock, tries the cache, and otherwise trades the stored refresh token for a new access
 * token, asks Google whose it is, and stores credentials, profile and cache entry in that order.
 * The account checks build on the same path: a refresh token without a profile is sent through one
 * refresh, which writes the profile.
 */
#include "google_tasks/access_tokens.hpp"

#include <limits>
#include <utility>

#include "common/text.hpp"
#include "common/utf16.hpp"
#include "google_tasks/account_state.hpp"
#include "google_tasks/account_status.hpp"
#include "google_tasks/oauth_client_config.hpp"
#include "google_tasks/stored_credentials.hpp"
#include "core/app.hpp"
#include "shell/command_records.hpp"

namespace ardun {

namespace {

std::chrono::steady_clock::time_point monotonic_now(App& app) {
  if (auto* clock = app.platform().clock) return clock->monotonic_now();
  return std::chrono::steady_clock::now();
}

// now + seconds, held at the clock's last instant when that cannot be represented.
std::chrono::steady_clock::time_point later_by(std::chrono::steady_clock::time_point now, std::uint64_t seconds) {
  using Clock = std::chrono::steady_clock;
  const auto room = std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - now).count();
  if (room <= 0 || seconds >= static_cast<std::uint64_t>(room)) return Clock::time_point::max();
  return now + std::chrono::seconds(static_cast<std::int64_t>(seconds));
}

// The cached token when it may be served for `verified`.
std::optional<std::string> cached_token_for(const CachedAccessToken& cache, const std::optional<std::string>& verified,
                                            std::chrono::steady_clock::time_point now) {
  if (!cache.expires_at || !cache.access_token) return std::nullopt;
  // Strictly more than the 60-second margin must remain: a token expiring at second 3600 is served
  // at 3539 and refreshed from 3540 on.
  if (!(later_by(now, kAccessTokenMargin.count()) < *cache.expires_at)) return std::nullopt;
  // An unknown owner on either side counts as a mismatch, so without a stored profile the cache
  // never answers and a refresh settles the identity.
  if (!cache.sub || !verified || *cache.sub != *verified) return std::nullopt;
  return *cache.access_token;
}

void wipe_token_reply(TokenResponse& reply) {
  wipe(reply.access_token);
  if (reply.refresh_token) wipe(*reply.refresh_token);
  if (reply.id_token) wipe(*reply.id_token);
}

// Steps after Google confirmed whose the new token is: store the account again with its
// (unchanged) refresh token, replace the profile, cache the token.
Status remember_refreshed_account(App& app, GoogleTasksState& state, const GoogleUserInfo& user,
                                  std::string_view refresh_token, std::string_view access_token,
                                  std::optional<std::uint64_t> expires_in) {
  ARDUN_ASSIGN(auto legacy_path, legacy_auth_state_path(app));
  ARDUN_TRY(store_account_credentials(app.platform().credentials, legacy_path, *user.sub, refresh_token));
  ARDUN_TRY(save_stored_profile(app, StoredUserProfile{user.sub, user.name, user.email, user.picture}));
  return cache_access_token(app, state, access_token, expires_in, *user.sub);
}

Result<std::string> refresh_for(App& app, GoogleTasksState& state, const std::optional<std::string>& verified) {
  ARDUN_ASSIGN(std::string client_id, resolve_client_id(app));
  ARDUN_ASSIGN(std::string client_secret, resolve_client_secret(app));
  auto stored_token = require_refresh_token(app);
  // The wiping guard below does not exist yet, so this early return has to clear the secret
  // itself.
  if (!stored_token.ok()) {
    wipe(client_secret);
    return std::move(stored_token).take_error();
  }
  std::string refresh_token = std::move(*stored_token);
  // Declared after both strings and so destroyed before them: the later returns, those inside the
  // macros included, wipe the strings while they are still alive.
  struct Wipe {
    std::string& a;
    std::string& b;
    ~Wipe() {
      wipe(a);
      wipe(b);
    }
  } wipe_on_exit{client_secret, refresh_token};

  ARDUN_ASSIGN(auto client, build_google_http_client(app));
  auto reply = refresh_access_token(client, app.config().google.token_url, client_id, client_secret, refresh_token);
  if (!reply.ok()) {
    std::string error = reply.error();
    // Other failures, such as a lost connection, leave the account signed in with its refresh
    // token for a later try.
    if (!is_invalid_grant_error(error)) return err(std::move(error));
    // Google refused the refresh token itself: this connection is over.
    (void)sign_out_google_account(app, state);
    return err(std::string(kAuthorizationExpiredPrefix) + error);
  }
  TokenResponse token = std::move(reply).value();
  struct WipeReply {
    TokenResponse& r;
    ~WipeReply() { wipe_token_reply(r); }
  } wipe_reply{token};

  ARDUN_ASSIGN(auto user, fetch_google_user_info(client, app.config().google.userinfo_url, token.access_token));
  if (!user.sub) return err(std::string(kGoogleIdentityInvalidText));
  // Without a known account, the id Google reports is accepted and becomes the stored one. With
  // one, a different id stops here, before credentials, profile or cache are touched.
  if (verified && *verified != *user.sub) return err(std::string(kAccountContextChangedText));

  ARDUN_TRY(remember_refreshed_account(app, state, user, refresh_token, token.access_token, token.expires_in));
  // The returned string is a copy, made before the guard wipes the reply.
  return std::string(token.access_token);
}

}  // namespace

Result<std::string> get_valid_access_token(App& app, GoogleTasksState& state) {
  // Held through a refresh as well, so a second thread waits here and can then use the token the
  // first one cached instead of refreshing again.
  ARDUN_ASSIGN(auto access, lock_google_access(state));
  const std::optional<std::string> verified = current_verified_sub(app);
  {
    // The block ends the cache lock before the refresh, which takes the same lock again when it
    // stores the token or signs the account out.
    ARDUN_ASSIGN(auto cache_guard, state.token_cache_lock.lock());
    if (auto hit = cached_token_for(state.token_cache, verified, monotonic_now(app))) return std::move(*hit);
  }
  return refresh_for(app, state, verified);
}

Result<TokenResponse> refresh_access_token(GoogleHttpClient& client, const std::string& token_url,
                                           std::string_view client_id, std::string_view client_secret,
                                           std::string_view refresh_token) {
  auto request = GoogleHttpRequest::with_method("POST", token_url);
  std::vector<std::pair<std::string, std::string>> form = {
      {"client_id", std::string(client_id)},
      {"client_secret", std::string(client_secret)},
      {"refresh_token", std::string(refresh_token)},
      {"grant_type", "refresh_token"},
  };
  request.form_body(form);
  for (auto& [key, value] : form) wipe(value);
  auto reply = read_token_response(client, request, kRefreshTokenOperation);
  // Has to wait until the reply has been read, since the request is sent from this body. It runs
  // after a failed request too.
  if (request.body) wipe(*request.body);
  return reply;
}

bool is_invalid_grant_error(std::string_view error_text) {
  // The two phrases are ASCII; of all characters only the Kelvin sign (U+212A) lower-cases
  // into an ASCII letter, so ASCII lower-casing plus that one gives the full result.
  static constexpr std::string_view kKelvin = "\xE2\x84\xAA";
  std::string lower;
  lower.reserve(error_text.size());
  for (std::size_t i = 0; i < error_text.size();) {
    // Near the end substr yields fewer than three bytes, which cannot match, so the look-ahead
    // never reads past the text. For example "To", the Kelvin sign and "en has been expired or
    // revoked" together become "token has been expired or revoked".
    if (error_text.substr(i, kKelvin.size()) == kKelvin) {
      lower.push_back('k');
      i += kKelvin.size();
    } else {
      lower.push_back(error_text[i]);
      ++i;
    }
  }
  lower = ascii_lower(lower);
  return lower.find("invalid_grant") != std::string::npos ||
         lower.find("token has been expired or revoked") != std::string::npos;
}

Status cache_access_token(App& app, GoogleTasksState& state, std::string_view access_token,
                          std::optional<std::uint64_t> expires_in, std::string_view sub) {
  ARDUN_ASSIGN(auto guard, state.token_cache_lock.lock());
  // A reply naming 0 seconds keeps that 0, so the token is stored but already too old to be
  // served. The hour applies only to a missing value.
  const auto lifetime = expires_in ? *expires_in : static_cast<std::uint64_t>(kDefaultAccessTokenLifetime.count());
  // Cleared before the assignment, which may release the old buffer with its contents intact.
  if (state.token_cache.access_token) wipe(*state.token_cache.access_token);
  state.token_cache.access_token = std::string(access_token);
  state.token_cache.expires_at = later_by(monotonic_now(app), lifetime);
  state.token_cache.sub = std::string(sub);
  return {};
}

Result<std::string> require_connected_account(App& app, GoogleTasksState& state) {
  ARDUN_ASSIGN(auto access, lock_google_access(state));
  ARDUN_ASSIGN(auto legacy_path, legacy_auth_state_path(app));
  ARDUN_ASSIGN(auto refresh_token, load_refresh_token(app.platform().credentials, legacy_path));
  if (!refresh_token) return err(std::string(kAccountNotConnectedText));
  wipe(*refresh_token);
  // Past this return no account is verified, so the token call below cannot be answered from the
  // cache and has to refresh.
  if (auto sub = current_verified_sub(app)) return std::move(*sub);
  // A stored token without a profile: one refresh tells whose it is and stores the profile.
  ARDUN_ASSIGN(std::string token, get_valid_access_token(app, state));
  wipe(token);
  if (auto sub = current_verified_sub(app)) return std::move(*sub);
  return err(std::string(kGoogleIdentityInvalidText));
}

Status check_google_account_expectation(App& app, GoogleTasksState& state,
                                        const GoogleAccountExpectation& expected) {
  if (state.account_generation.load() != expected.account_generation)
    return err(std::string(kAccountContextChangedText));
  ARDUN_ASSIGN(std::string connected, require_connected_account(app, state));
  // An empty id is refused even if the caller also expected an empty one.
  if (connected.empty() || connected != expected.google_data_sub) return err(std::string(kAccountContextChangedText));
  return {};
}

}  // namespace ardun
