#include "product_identity/product_sign_in.hpp"

#include <system_error>

#include "product_identity/product_session_refresh.hpp"
#include "product_identity/product_startup_activity.hpp"
#include "core/app.hpp"

namespace ardun {

namespace {

std::string text_member(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

bool is_future(App& app, const ProductTime& t) { return ProductTime::from(product_system_now(app)) < t; }

// The exchange and what follows it; the failure is recorded by the caller.
ProductStatus exchange_and_store(App& app, ProductIdentityState& state, std::uint64_t generation,
                                 const std::optional<ProductAuthChallenge>& challenge,
                                 const std::optional<std::string>& id_token, std::string_view google_sub) {
  if (!challenge || !id_token) {
    const bool configured = resolve_product_service_address(app).ok();
    return ProductApiError::local(std::string(configured ? kGoogleIdentityRequiredCode : kServiceNotConfiguredCode));
  }
  auto expiry = parse_product_timestamp(challenge->expires_at);
  if (!expiry.ok()) return ProductApiError::local("RESPONSE_INVALID");
  if (!is_future(app, *expiry)) return ProductApiError::local("AUTH_CHALLENGE_EXPIRED");
  auto address = resolve_product_service_address(app);
  if (!address.ok()) return std::move(address).error();
  auto reply = send_product_api_request(app, *address, "POST", "/v1/auth/google/exchange", std::nullopt,
                                        Json{{"challenge_id", challenge->challenge_id}, {"id_token", *id_token}});
  if (!reply.ok()) return std::move(reply).error();
  const Json& data = reply->data;
  auto user_it = data.is_object() ? data.find("user") : data.end();
  if (!data.is_object() || user_it == data.end() || !user_it->is_object() || !user_it->contains("email"))
    return ProductApiError::local("RESPONSE_INVALID");
  auto user = read_product_user(*user_it);
  if (!user.ok()) return ProductApiError::local("RESPONSE_INVALID");
  if (!check_product_user_identity(*user, google_sub).ok()) return ProductApiError::local("ACCOUNT_CONTEXT_CHANGED");
  auto session_it = data.find("session");
  if (session_it == data.end()) return ProductApiError::local("RESPONSE_INVALID");
  auto session = read_product_session(*session_it);
  if (!session.ok()) return ProductApiError::local("RESPONSE_INVALID");
  if (auto stored = store_signed_in_session(app, state, generation, *address, *user, *session, reply->request_id);
      !stored.ok())
    return stored;
  if (auto verified = apply_product_verified_status(app, state, generation, google_sub); !verified.ok())
    return verified;

  std::optional<std::string> access_token;
  {
    auto guard = state.lock.lock();
    if (guard.ok()) access_token = state.access_token;
  }
  if (access_token) {
    App* handle = &app;
    app.runtime().spawn_blocking([handle, address = *address, user_id = user->user_id, sub = user->google_sub,
                                  token = *access_token, generation] {
      (void)report_startup_activity(*handle, address, user_id, sub, token, generation);
    });
  }
  return ProductOk{};
}

}  // namespace

ProductStatus store_signed_in_session(App& app, ProductIdentityState& state, std::uint64_t generation,
                                      const std::string& address, const ProductUser& user,
                                      const ProductSession& session, const std::string& request_id) {
  auto marker = signed_out_marker_path(app, address, user.google_sub);
  if (!marker.ok()) return std::move(marker).error();
  const ProductStoreKey key{*marker, address, user.google_sub};
  if (auto stored = validate_and_store_session(app, state, generation, key, user, session, request_id); !stored.ok())
    return stored;
  std::error_code ec;
  std::filesystem::remove(*marker, ec);
  if (ec) return ProductApiError::local("SECURE_STORAGE_UNAVAILABLE");
  return ProductOk{};
}

std::optional<ProductAuthChallenge> ProductServiceSignIn::request_sign_in_challenge(App& app) {
  auto address = resolve_product_service_address(app);
  if (!address.ok()) return std::nullopt;
  auto reply = send_product_api_request(app, *address, "POST", "/v1/auth/google/challenges", std::nullopt,
                                        Json{{"app_version", app.config().version}, {"client_kind", "desktop"}});
  if (!reply.ok() || !reply->data.is_object() || reply->data.empty()) return std::nullopt;
  ProductAuthChallenge c{text_member(reply->data, "challenge_id"), text_member(reply->data, "nonce"),
                         text_member(reply->data, "expires_at")};
  if (c.challenge_id.empty() || c.nonce.empty()) return std::nullopt;
  auto expiry = parse_product_timestamp(c.expires_at);
  if (!expiry.ok() || !is_future(app, *expiry)) return std::nullopt;
  return c;
}

void ProductServiceSignIn::product_sign_in(App& app, const std::optional<ProductAuthChallenge>& challenge,
                                           const std::optional<std::string>& id_token, std::string_view google_sub) {
  auto* state = app.try_state<ProductIdentityState>();
  if (!state) return;
  // Held for the whole sign-in: a sign-out or the start-up restore waits for it.
  auto operation = state->operation_lock.lock();
  if (!operation.ok()) return;
  auto generation = set_product_status_loading(app, *state);
  if (!generation.ok()) return;
  auto outcome = exchange_and_store(app, *state, *generation, challenge, id_token, google_sub);
  if (!outcome.ok()) (void)apply_product_failure_status(app, *state, *generation, outcome.error(), false);
}

ProductSignInHandoff& product_sign_in_handoff(App& app) {
  if (auto* managed = app.try_state<ProductSignInHandoff>()) return *managed;
  static ProductServiceSignIn service;
  return service;
}

}  // namespace ardun
