/*
 * Turns the held account state into the status record for the front end, announces it, and clears
 * it on an account switch. A reset changes the fields under the state lock, releases it, and then
 * goes through the emit function, which takes a fresh snapshot under the same lock. Raising the
 * generation is what makes attempts begun earlier fail their own comparison later.
 */
#include "product_identity/product_identity_state.hpp"

#include "product_identity/product_service_address.hpp"
#include "core/app.hpp"

namespace ardun {

namespace {

OrderedJson optional_text(const std::optional<std::string>& v) {
  return v ? OrderedJson(*v) : OrderedJson(nullptr);
}

OrderedJson user_json(const std::optional<ProductUser>& user) {
  if (!user) return nullptr;
  OrderedJson j = OrderedJson::object();
  j["user_id"] = user->user_id;
  j["identity_provider"] = user->identity_provider;
  j["google_sub"] = user->google_sub;
  j["email"] = optional_text(user->email);
  j["email_verified"] = user->email_verified;
  return j;
}

}  // namespace

// Takes the state lock itself, so the caller must not already hold it. The service address is
// worked out anew on each call, without contacting the service.
OrderedJson snapshot_product_account_status(App& app, ProductIdentityState& state) {
  auto guard = state.lock.lock_ignoring_poison();
  OrderedJson j = OrderedJson::object();
  j["state"] = state.state.value_or("not_connected");
  j["service_configured"] = resolve_product_api_base_url(app).ok();
  j["user"] = user_json(state.user);
  j["error_code"] = optional_text(state.error_code);
  j["request_id"] = optional_text(state.request_id);
  j["requires_reauthentication"] = state.requires_reauthentication;
  j["generation"] = state.generation;
  j["logout_scope"] = optional_text(state.logout_scope);
  return j;
}

// The snapshot has released the lock before the event goes out. Without an event sink the status
// is still returned.
OrderedJson emit_product_account_changed(App& app, ProductIdentityState& state) {
  OrderedJson status = snapshot_product_account_status(app, state);
  if (auto* events = app.platform().events) (void)events->emit_all(kProductAccountChangedEvent, status);
  return status;
}

void reset_product_identity(App& app, ProductIdentityState& state) {
  {
    // A poisoned state lock does not stop the reset: the old account's session must
    // never outlive a switch.
    auto guard = state.lock.lock_ignoring_poison();
    // An attempt that started at generation 4 finds 5 when it tries to store its session and is
    // turned away.
    state.generation += 1;
    state.user.reset();
    state.session_id.reset();
    state.access_token.reset();
    state.access_expires_at.reset();
    state.refresh_expires_at.reset();
    state.error_code.reset();
    state.request_id.reset();
    state.last_attempt_at.reset();
    state.next_retry_at.reset();
    state.state.reset();
    state.logout_scope.reset();
    state.requires_reauthentication = false;
    // While this flag is set, a refresh answers PRODUCT_NOT_CONNECTED, so it must not carry over
    // to the next account.
    state.signed_out = false;
  }
  (void)emit_product_account_changed(app, state);
}

}  // namespace ardun
