#include "product_identity/product_identity_state.hpp"

#include <sodium.h>

#include "common/crypto.hpp"
#include "common/utf16.hpp"

#include "product_identity/product_service_address.hpp"
#include "core/app.hpp"

namespace ardun {

namespace {

OrderedJson user_json(const std::optional<ProductUser>& user) {
  if (!user) return nullptr;
  return product_user_json(*user);
}

bool delays_retry(std::string_view code) {
  return code == "RATE_LIMITED" || code == "SERVICE_UNAVAILABLE" || code == "NETWORK_UNAVAILABLE";
}

void drop_access_token(ProductIdentityState& state) {
  if (state.access_token) wipe(*state.access_token);
  state.access_token.reset();
  state.access_expires_at.reset();
}

}  // namespace

OrderedJson snapshot_product_account_status(App& app, ProductIdentityState& state) {
  auto guard = state.lock.lock_ignoring_poison();
  OrderedJson j = OrderedJson::object();
  j["state"] = state.state.value_or("not_connected");
  j["service_configured"] = resolve_product_api_base_url(app).ok();
  j["user"] = user_json(state.user);
  j["error_code"] = json_or_null<OrderedJson>(state.error_code);
  j["request_id"] = json_or_null<OrderedJson>(state.request_id);
  j["requires_reauthentication"] = state.requires_reauthentication;
  j["generation"] = state.generation;
  j["logout_scope"] = json_or_null<OrderedJson>(state.logout_scope);
  return j;
}

OrderedJson emit_product_account_changed(App& app, ProductIdentityState& state) {
  OrderedJson status = snapshot_product_account_status(app, state);
  if (auto* events = app.platform().events) (void)events->emit_all(kProductAccountChangedEvent, status);
  return status;
}

Result<std::uint64_t> set_product_status_loading(App& app, ProductIdentityState& state) {
  std::uint64_t generation = 0;
  {
    ARDUN_ASSIGN(LockGuard guard, state.lock.lock());
    state.state = "loading";
    state.error_code.reset();
    state.logout_scope.reset();
    generation = state.generation;
  }
  (void)emit_product_account_changed(app, state);
  return generation;
}

Status apply_product_failure_status(App& app, ProductIdentityState& state, std::uint64_t generation,
                                    const ProductApiError& error, bool uncertain) {
  {
    ARDUN_ASSIGN(LockGuard guard, state.lock.lock());
    if (state.generation != generation) return {};
    const auto now = product_monotonic_now(app);
    if (delays_retry(error.code)) {
      ensure_crypto_initialised();
      const auto jitter = std::chrono::milliseconds(randombytes_uniform(256));
      // The service picks Retry-After; a value past the clock's range holds at its end.
      state.next_retry_at = saturating_later(now, jitter, error.retry_after.value_or(2));
    } else {
      state.next_retry_at.reset();
    }
    if (error.requires_reauthentication) state.state = "verification_failed";
    else if (error.code == "OAUTH_CLIENT_NOT_ALLOWED" || error.code == "SERVICE_NOT_CONFIGURED") state.state = "not_connected";
    else state.state = "unknown";
    state.error_code = error.code;
    state.request_id = error.request_id;
    state.requires_reauthentication = error.requires_reauthentication || uncertain || error.refresh_uncertain;
    state.last_attempt_at = now;
    if (error.requires_reauthentication || error.code == "SECURE_STORAGE_UNAVAILABLE") drop_access_token(state);
  }
  (void)emit_product_account_changed(app, state);
  return {};
}

ProductStatus apply_product_verified_status(App& app, ProductIdentityState& state, std::uint64_t generation,
                                            std::string_view google_sub) {
  {
    auto guard = state.lock.lock();
    if (!guard.ok()) return ProductApiError::local("PRODUCT_STATE_UNAVAILABLE");
    if (state.generation != generation || !state.user || state.user->google_sub != google_sub)
      return ProductApiError::local("ACCOUNT_CONTEXT_CHANGED");
    state.state = "verified";
    state.error_code.reset();
    state.requires_reauthentication = false;
    state.last_attempt_at = product_monotonic_now(app);
    state.next_retry_at.reset();
  }
  (void)emit_product_account_changed(app, state);
  return ProductOk{};
}

bool is_session_current(ProductIdentityState& state, std::uint64_t generation, std::string_view user_id,
                        std::string_view google_sub) {
  auto guard = state.lock.lock_ignoring_poison();
  return state.generation == generation && !state.signed_out && state.user && state.user->user_id == user_id &&
         state.user->google_sub == google_sub;
}

void reset_product_identity(App& app, ProductIdentityState& state) {
  {
    // A poisoned state lock does not stop the reset: the old account's session must
    // never outlive a switch.
    auto guard = state.lock.lock_ignoring_poison();
    state.generation += 1;
    state.user.reset();
    state.session_id.reset();
    drop_access_token(state);
    state.refresh_expires_at.reset();
    state.error_code.reset();
    state.request_id.reset();
    state.last_attempt_at.reset();
    state.next_retry_at.reset();
    state.state.reset();
    state.logout_scope.reset();
    state.requires_reauthentication = false;
    state.signed_out = false;
  }
  (void)emit_product_account_changed(app, state);
}

}  // namespace ardun
