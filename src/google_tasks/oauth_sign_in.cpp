/*
 * Runs a Google sign-in from the settings of the OAuth client to the stored account.
 * run_oauth_sign_in drives the other functions: it builds the authorization URL, opens it in the
 * browser, takes the redirect from a RedirectListener, trades the code for tokens and asks the
 * user-information endpoint who signed in. The state, the nonce and the code verifier are made
 * afresh for each attempt and live only in that call. Errors return early, so what was saved
 * before the failing step stays saved.
 */
#include "google_tasks/oauth_sign_in.hpp"

#include <filesystem>

#include "common/crypto.hpp"
#include "common/json_reader.hpp"
#include "common/random.hpp"
#include "common/text.hpp"
#include "common/url.hpp"
#include "google_tasks/access_tokens.hpp"
#include "google_tasks/account_state.hpp"
#include "google_tasks/google_http.hpp"
#include "google_tasks/oauth_client_config.hpp"
#include "google_tasks/stored_credentials.hpp"
#include "google_tasks/token_replies.hpp"
#include "product_identity/product_sign_in.hpp"
#include "core/app.hpp"
#include "sync_engine/app_preferences.hpp"

namespace ardun {

namespace {

// Invalid UTF-8 becomes U+FFFD, one per offending byte.
std::u32string decode_lossy(std::string_view bytes) {
  // A failed decode advances by one byte only, so a valid character right after a bad byte is
  // still recognised.
  std::u32string out;
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t len = 0;
    if (auto c = decode_utf8_at(bytes, i, &len)) {
      out.push_back(*c);
      i += len;
    } else {
      out.push_back(U'\uFFFD');
      i += 1;
    }
  }
  return out;
}

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

// The items of a line split at runs of white space.
std::vector<std::u32string> split_white_space(std::u32string_view line) {
  std::vector<std::u32string> items;
  std::u32string current;
  for (char32_t c : line) {
    if (is_unicode_white_space(c)) {
      // Runs of white space and leading white space yield no empty items. The clear after the move
      // matters, as a moved-from string has an unspecified value.
      if (!current.empty()) items.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) items.push_back(std::move(current));
  return items;
}

const json::Record<GoogleIdTokenClaims>& claims_record() {
  // Built on first use and shared by later calls. All three fields are optional, so a payload with
  // only an email can still be read.
  static const json::Record<GoogleIdTokenClaims> r{"GoogleIdTokenClaims",
                                                   {
                                                       json::optional_text("name", &GoogleIdTokenClaims::name),
                                                       json::optional_text("email", &GoogleIdTokenClaims::email),
                                                       json::optional_text("picture", &GoogleIdTokenClaims::picture),
                                                   }};
  return r;
}

// A value that the user information lacks is taken from the claims.
std::optional<std::string> profile_value(const std::optional<std::string>& user_info,
                                         const std::optional<GoogleIdTokenClaims>& claims,
                                         std::optional<std::string> GoogleIdTokenClaims::*member) {
  // Presence decides, not content: an empty string in the user information still wins over the
  // claim.
  if (user_info) return user_info;
  if (claims) return (*claims).*member;
  return std::nullopt;
}

// A trimmed override that is not blank is saved and used; otherwise the configuration
// is resolved.
Result<std::string> client_value(App& app, const std::optional<std::string>& override_value,
                                 Status (*save)(App&, std::string_view), Result<std::string> (*resolve)(App&)) {
  // The override is saved before it is used, and a failed save ends the attempt. A blank one, such
  // as two spaces, counts as not given and leaves the stored configuration alone.
  if (override_value) {
    std::string trimmed(trim_unicode_white_space(*override_value));
    if (!trimmed.empty()) {
      ARDUN_TRY(save(app, trimmed));
      return trimmed;
    }
  }
  return resolve(app);
}

}  // namespace

std::string sign_in_scope_text() {
  std::string scopes;
  for (std::string_view name : {"tasks", "calendar.calendarlist.readonly", "calendar.events"}) {
    scopes += kGoogleScopePrefix;
    scopes += name;
    // The space after each name also separates the last API scope from openid.
    scopes += ' ';
  }
  scopes += "openid email profile";
  return scopes;
}

std::string_view result_page_for(const std::optional<std::string>& ui_language) {
  // The comparison is exact, so "zh-CN" or no stored language gives the English page.
  return ui_language && *ui_language == "zh" ? kChineseResultPage : kEnglishResultPage;
}

std::string result_page_response(std::string_view page) {
  std::string out = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ";
  // Content-Length counts bytes, which is what size() gives; the Chinese page has fewer characters
  // than bytes.
  out += std::to_string(page.size());
  out += "\r\n\r\n";
  out += page;
  return out;
}

// The challenge travels in the browser's URL while the verifier stays here until the code
// exchange, where the server hashes it again and compares.
std::string pkce_code_challenge(std::string_view verifier) { return base64url_no_padding(sha256_bytes(verifier)); }

std::string build_authorization_url(std::string_view endpoint, const AuthorizationRequest& request) {
  std::string url(endpoint);
  url += '?';
  // Encoding escapes the separators inside values, such as the spaces between scopes. The pair
  // access_type=offline and prompt=consent asks Google for a refresh token even when the user has
  // consented before.
  url += url::form_urlencode({
      {"client_id", request.client_id},
      {"redirect_uri", request.redirect_uri},
      {"response_type", "code"},
      {"scope", sign_in_scope_text()},
      {"code_challenge", request.code_challenge},
      {"code_challenge_method", "S256"},
      {"access_type", "offline"},
      {"prompt", "consent"},
      {"nonce", request.nonce},
      {"state", request.state},
  });
  return url;
}

// The same string goes into the authorization request and the code exchange; the server rejects
// the exchange if they differ.
std::string loopback_redirect_uri(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

Result<std::map<std::string, std::string>> read_redirect_query(std::string_view received) {
  if (received.empty()) return err(std::string(kNoCallbackRequestText));
  // Decoding never fails, so stray bytes elsewhere in the request cannot spoil a readable request
  // line.
  std::u32string text = decode_lossy(received);
  std::u32string_view line(text);
  // Only the request line matters. Without a line feed, the whole text is taken as that line.
  if (auto lf = line.find(U'\n'); lf != std::u32string_view::npos) {
    line = line.substr(0, lf);
    if (!line.empty() && line.back() == U'\r') line.remove_suffix(1);
  }
  auto items = split_white_space(line);
  // The second item is the target: "GET /?code=a&state=b HTTP/1.1" gives "/?code=a&state=b". The
  // method and the protocol version are not checked.
  if (items.size() < 2) return err(std::string(kMalformedCallbackText));
  // The target is only a path and query, so a fixed origin is put in front to make it parse as a
  // full URL.
  ARDUN_ASSIGN(url::Url target, url::parse_url("http://127.0.0.1" + encode_utf8(items[1])));
  // A target without a query gives an empty map, not an error; judge_redirect_query then reports
  // the state mismatch.
  std::map<std::string, std::string> query;
  if (target.query)
    for (auto& [key, value] : url::form_urldecode(*target.query)) query[key] = value;
  return query;
}

Result<std::string> judge_redirect_query(const std::map<std::string, std::string>& query,
                                         std::string_view expected_state) {
  // An error is reported first, whatever the state, so a user who cancels sees the refusal and not
  // a state mismatch.
  if (auto e = query.find("error"); e != query.end()) return err(std::string(kSignInRefusedPrefix) + e->second);
  auto s = query.find("state");
  // The state ties the redirect to this attempt. It is compared before the code is looked at, so a
  // code from another attempt is never returned.
  if (s == query.end() || s->second != expected_state) return err(std::string(kStateMismatchText));
  auto c = query.find("code");
  if (c == query.end()) return err(std::string(kMissingCodeText));
  return c->second;
}

Result<TokenResponse> exchange_authorization_code(GoogleHttpClient& client, const std::string& token_url,
                                                  std::string_view client_id, std::string_view client_secret,
                                                  std::string_view code, std::string_view code_verifier,
                                                  std::string_view redirect_uri) {
  // The verifier must be the one whose hash went into the authorization URL, and the redirect URI
  // the one sent there. The values go in the form body, not in the URL.
  auto request = GoogleHttpRequest::with_method("POST", token_url);
  request.form_body({
      {"client_id", std::string(client_id)},
      {"client_secret", std::string(client_secret)},
      {"code", std::string(code)},
      {"code_verifier", std::string(code_verifier)},
      {"grant_type", "authorization_code"},
      {"redirect_uri", std::string(redirect_uri)},
  });
  return read_token_response(client, request, kCodeExchangeOperation);
}

std::optional<GoogleIdTokenClaims> decode_id_token_claims(std::string_view id_token) {
  // A token has the form header.payload.signature, so the payload lies between the first and
  // second dots. Without a second dot, the rest is taken as payload.
  auto first = id_token.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  std::string_view segment = id_token.substr(first + 1);
  if (auto second = segment.find('.'); second != std::string_view::npos) segment = segment.substr(0, second);
  auto bytes = decode_base64url_no_padding(segment);
  // An unreadable token gives no claims instead of an error, so it cannot fail a sign-in whose
  // identity is already known.
  if (!bytes.ok()) return std::nullopt;
  std::string_view payload = *bytes;
  // An object only: the reader would also take the array form of the record.
  auto start = payload.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos || payload[start] != '{') return std::nullopt;
  auto claims = json::read_text(payload, claims_record());
  if (!claims.ok()) return std::nullopt;
  // Claims without a single usable field count as none.
  if (!claims->name && !claims->email && !claims->picture) return std::nullopt;
  return *claims;
}

Result<GoogleAuthStatus> run_oauth_sign_in(App& app, GoogleTasksState& state,
                                           const std::optional<std::string>& client_id_override,
                                           const std::optional<std::string>& client_secret_override,
                                           const SignInOptions& options) {
  // The guard is a named local, so the lock is held until return, including the wait for the
  // browser. A second sign-in or another user of this lock has to wait or fail until then.
  ARDUN_ASSIGN(LockGuard access, lock_google_access(state));
  (void)access;
  // Overrides are saved here, before the browser opens, and remain saved if the sign-in later
  // fails.
  ARDUN_ASSIGN(std::string client_id, client_value(app, client_id_override, &save_client_id, &resolve_client_id));
  ARDUN_ASSIGN(std::string client_secret,
               client_value(app, client_secret_override, &save_client_secret, &resolve_client_secret));

  // From here the generation is raised and the front end told, whatever the outcome.
  reset_product_identity_for_account_change(state, app);

  ProductSignInHandoff& product = product_sign_in_handoff(app);
  std::optional<ProductAuthChallenge> challenge = product.request_sign_in_challenge(app);
  // With a challenge, its nonce goes to Google and the challenge is handed to product_sign_in at
  // the end together with the ID token. Without one, a random nonce takes its place.
  const std::string nonce = challenge ? challenge->nonce : random_alphanumeric(32);
  // PKCE allows verifiers of 43 to 128 characters from a limited set; 64 letters and digits fit.
  const std::string code_verifier = random_alphanumeric(64);
  const std::string oauth_state = random_alphanumeric(32);

  // Bound before the browser is opened, because the redirect URI needs the port and the redirect
  // may arrive at once.
  ARDUN_ASSIGN(RedirectListener listener, RedirectListener::bind_loopback());
  const std::string redirect_uri = loopback_redirect_uri(listener.port());
  const std::string authorization_url =
      build_authorization_url(app.config().google.auth_url, AuthorizationRequest{
                                                                .client_id = client_id,
                                                                .redirect_uri = redirect_uri,
                                                                .code_challenge = pkce_code_challenge(code_verifier),
                                                                .nonce = nonce,
                                                                .state = oauth_state,
                                                            });
  platform::Opener* opener = app.platform().opener;
  // Returning here or below destroys the listener, which closes its socket.
  if (!opener) return err("no system browser is available");
  ARDUN_TRY(opener->open_url(authorization_url));

  // The view points at one of two constants, so it stays valid through the wait.
  const std::string_view page = result_page_for(read_ui_language(app));

  ARDUN_ASSIGN(std::string received, listener.receive_request(options.wait));
  ARDUN_ASSIGN(auto query, read_redirect_query(received));
  // The browser gets its page before the query is judged.
  ARDUN_TRY(listener.send_all(result_page_response(page), options.wait.read));
  // A refusal, a wrong state or a missing code ends the attempt here, before any token request is
  // made.
  ARDUN_ASSIGN(std::string code, judge_redirect_query(query, oauth_state));
  // The browser has its answer, so the port and the connection are released before the network
  // calls instead of at return.
  listener.close();

  const GoogleEndpoints& google = app.config().google;
  ARDUN_ASSIGN(GoogleHttpClient exchange_client, build_google_http_client(app));
  ARDUN_ASSIGN(TokenResponse tokens, exchange_authorization_code(exchange_client, google.token_url, client_id,
                                                                 client_secret, code, code_verifier, redirect_uri));
  ARDUN_ASSIGN(GoogleHttpClient user_client, build_google_http_client(app));
  ARDUN_ASSIGN(GoogleUserInfo user, fetch_google_user_info(user_client, google.userinfo_url, tokens.access_token));
  // The account is identified by sub from the user-information endpoint. Without it nothing is
  // stored; the ID token's claims are no substitute.
  if (!user.sub) return err(std::string(kGoogleIdentityInvalidText));
  const std::string& sub = *user.sub;

  // A new refresh token is stored under this sub. Without one, the sign-in goes on only if sub
  // equals the currently verified account, whose stored token then stays in use.
  if (tokens.refresh_token) {
    ARDUN_ASSIGN(auto legacy_path, legacy_auth_state_path(app));
    ARDUN_TRY(store_account_credentials(app.platform().credentials, legacy_path, sub, *tokens.refresh_token));
  } else if (current_verified_sub(app) != sub) {
    // Keeping the stored token of another account would sign in as the wrong person.
    return err(std::string(kNoNewCredentialsText));
  }

  std::optional<GoogleIdTokenClaims> claims;
  // The ID token is optional; without it the profile holds just what the endpoint returned.
  if (tokens.id_token) claims = decode_id_token_claims(*tokens.id_token);
  StoredUserProfile profile{
      .sub = sub,
      .name = profile_value(user.name, claims, &GoogleIdTokenClaims::name),
      .email = profile_value(user.email, claims, &GoogleIdTokenClaims::email),
      .picture = profile_value(user.picture, claims, &GoogleIdTokenClaims::picture),
  };
  // The credentials come first, then the profile, then the cached token, so a failure to store the
  // refresh token leaves no new profile behind.
  ARDUN_TRY(save_stored_profile(app, profile));
  ARDUN_TRY(cache_access_token(app, state, tokens.access_token, tokens.expires_in, sub));

  // Runs only after the Google account is stored, and no result is taken from it here, so the
  // status below is returned either way. Both the challenge and the ID token may be empty.
  product.product_sign_in(app, challenge, tokens.id_token, sub);
  return build_google_auth_status(app);
}

}  // namespace ardun
