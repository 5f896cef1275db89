/*
 * Keeps a usable access token at hand by exchanging the stored refresh token for a new session. A
 * refresh first tries the token in memory, then loads the stored record, saves it as quarantined,
 * sends it, and stores the new session, which lifts the quarantine. The state lock is not held
 * during the network call, so the generation is checked both before the exchange and again when
 * the result is stored. Each way out leaves the stored record either reusable, deleted or
 * quarantined, according to what is known about the token.
 */
#include "product_identity/product_session_refresh.hpp"

#include "common/text.hpp"
#include "common/utf16.hpp"
#include "core/app.hpp"

namespace ardun {

namespace {

bool blank(std::string_view s) { return trim_unicode_white_space(s).empty(); }

ProductApiError uncertain(ProductApiError e) {
  e.refresh_uncertain = true;
  return e;
}

ProductApiError after_reply(std::string code) { return uncertain(ProductApiError::remote(std::move(code))); }

}  // namespace

// The comparison is strict: with an expiry of 12:00:30, the token is no longer usable at exactly
// 12:00:00.
bool access_token_usable(App& app, const ProductTime& access_expires_at) {
  ProductTime soon = ProductTime::from(product_system_now(app));
  soon.seconds += 30;
  return soon < access_expires_at;
}

ProductStatus validate_and_store_session(App& app, ProductIdentityState& state, std::uint64_t generation,
                                         const ProductStoreKey& key, const ProductUser& user,
                                         const ProductSession& session, const std::string& request_id) {
  auto access_expiry = parse_product_timestamp(session.access_expires_at);
  auto refresh_expiry = parse_product_timestamp(session.refresh_expires_at);
  // Both expiries must parse, no id or token may be blank, the access token must still be valid
  // now, and the refresh token must not expire before it. Equal expiries are accepted.
  if (!access_expiry.ok() || !refresh_expiry.ok() || blank(session.session_id) || blank(session.access_token) ||
      blank(session.refresh_token) || !(ProductTime::from(product_system_now(app)) < *access_expiry) ||
      *refresh_expiry < *access_expiry)
    return ProductApiError::remote("RESPONSE_INVALID");  // the service issued an unusable session

  auto guard = state.lock.lock();
  if (!guard.ok()) return ProductApiError::local("PRODUCT_STATE_UNAVAILABLE");
  // The session belongs to an account that has since been switched away, so neither the store nor
  // memory may take it.
  if (state.generation != generation) return ProductApiError::local("ACCOUNT_CONTEXT_CHANGED");
  // Stored while the state lock is held, so a switch cannot slip between store and memory.
  StoredRefresh record{user, session.session_id, session.refresh_token, session.refresh_expires_at, false};
  // Saved before memory changes, so a storage failure leaves the held session as it was. The false
  // in the record clears any quarantine on the earlier one.
  auto saved = save_stored_refresh(app, key.address, key.google_sub, record);
  wipe(record.refresh_token);
  if (!saved.ok()) return std::move(saved).error();
  state.user = user;
  state.session_id = session.session_id;
  // The old token's characters are overwritten first, since assignment alone could leave them in
  // memory.
  if (state.access_token) wipe(*state.access_token);
  state.access_token = session.access_token;
  state.access_expires_at = session.access_expires_at;
  state.refresh_expires_at = session.refresh_expires_at;
  state.requires_reauthentication = false;
  state.request_id = request_id;
  state.signed_out = false;
  return ProductOk{};
}

ProductResult<ProductApiReply> request_session_refresh(App& app, std::string_view address,
                                                       const std::string& refresh_token) {
  return send_product_api_request(app, address, "POST", "/v1/sessions/refresh", std::nullopt,
                                  Json{{"refresh_token", refresh_token}});
}

ProductResult<std::string> refresh_product_session(App& app, ProductIdentityState& state, std::uint64_t generation,
                                                   std::string_view address, std::string_view google_sub) {
  auto marker = signed_out_marker_path(app, address, google_sub);
  if (!marker.ok()) return std::move(marker).error();
  {
    // This guard covers only the checks and the copy of a usable token; it is released before
    // storage and network are touched.
    auto guard = state.lock.lock();
    if (!guard.ok()) return ProductApiError::local("PRODUCT_STATE_UNAVAILABLE");
    if (state.generation != generation) return ProductApiError::local("ACCOUNT_CONTEXT_CHANGED");
    if (state.signed_out) return ProductApiError::local("PRODUCT_NOT_CONNECTED");
    // The token in memory counts only if the held user is the account asked for. A missing or
    // unreadable expiry leads on to a refresh.
    if (state.user && state.user->google_sub == google_sub && state.access_expires_at && state.access_token) {
      auto expiry = parse_product_timestamp(*state.access_expires_at);
      if (expiry.ok() && access_token_usable(app, *expiry)) return std::string(*state.access_token);
    }
  }
  const ProductStoreKey key{*marker, std::string(address), std::string(google_sub)};
  auto loaded = load_stored_refresh(app, key.marker, address, google_sub);
  if (!loaded.ok()) return std::move(loaded).error();
  // Empty means either a signed-out marker or no stored entry; both read as not connected.
  if (!loaded->has_value()) return ProductApiError::local("PRODUCT_NOT_CONNECTED");
  StoredRefresh record = std::move(**loaded);
  if (!check_product_user_identity(record.user, google_sub).ok()) return ProductApiError::local("ACCOUNT_CONTEXT_CHANGED");
  // An earlier exchange ended without a known result, so this token is not sent again.
  if (record.quarantined) return ProductApiError::local("REFRESH_RESULT_UNCERTAIN");
  auto refresh_expiry = parse_product_timestamp(record.refresh_expires_at);
  if (!refresh_expiry.ok()) return ProductApiError::local("RESPONSE_INVALID");
  // An expired refresh token is of no use to the service, so the entry is deleted and a new
  // sign-in asked for without any request.
  if (!(ProductTime::from(product_system_now(app)) < *refresh_expiry)) {
    auto deleted = delete_stored_product_session(app, address, google_sub);
    if (!deleted.ok()) return std::move(deleted).error();
    ProductApiError expired = ProductApiError::local("SESSION_EXPIRED");
    expired.requires_reauthentication = true;
    return expired;
  }

  // In doubt from here until the service's answer is known.
  record.quarantined = true;
  // The mark must be stored before the request leaves. If the process ends while waiting, the next
  // run finds the record quarantined; if the save fails, nothing is sent.
  if (auto saved = save_stored_refresh(app, address, google_sub, record); !saved.ok()) return std::move(saved).error();
  auto reply = request_session_refresh(app, address, record.refresh_token);
  if (!reply.ok()) {
    ProductApiError f = std::move(reply).error();
    if (f.local_failure) {
      // It never left the machine: the same token may go again.
      record.quarantined = false;
      if (auto saved = save_stored_refresh(app, address, google_sub, record); !saved.ok()) return std::move(saved).error();
      return f;
    }
    // The answer calls for a new sign-in, so the stored session is deleted instead of being left
    // in quarantine.
    if (f.requires_reauthentication) {
      if (auto deleted = delete_stored_product_session(app, address, google_sub); !deleted.ok())
        return std::move(deleted).error();
      return f;
    }
    // The service may have used up the token, so the stored quarantine stays.
    return uncertain(std::move(f));
  }
  wipe(record.refresh_token);
  const Json& data = reply->data;
  auto session_it = data.is_object() ? data.find("session") : data.end();
  if (!data.is_object() || session_it == data.end()) return after_reply("RESPONSE_INVALID");
  auto session = read_product_session(*session_it);
  if (!session.ok()) return after_reply("RESPONSE_INVALID");
  // A refresh continues the same session: the tokens and the access expiry may change, but the
  // session id and the refresh expiry must match the stored record.
  if (session->session_id != record.session_id || session->refresh_expires_at != record.refresh_expires_at)
    return after_reply("RESPONSE_INVALID");
  auto stored = validate_and_store_session(app, state, generation, key, record.user, *session, reply->request_id);
  wipe(session->refresh_token);
  // Even a changed account is reported as uncertain here, because the service has already answered
  // the exchange for the old token.
  if (!stored.ok()) return uncertain(std::move(stored).error());

  // validate_and_store_session has released the lock, so a reset may have removed the token in
  // between; that is why its presence is checked again.
  auto guard = state.lock.lock();
  if (!guard.ok()) return ProductApiError::local("PRODUCT_STATE_UNAVAILABLE");
  if (!state.access_token) return ProductApiError::local("RESPONSE_INVALID");
  return std::string(*state.access_token);
}

}  // namespace ardun
