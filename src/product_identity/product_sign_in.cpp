#include "product_identity/product_sign_in.hpp"

#include "product_identity/product_identity_state.hpp"
#include "product_identity/product_service_address.hpp"
#include "core/app.hpp"

namespace ardun {

namespace {

std::chrono::steady_clock::time_point monotonic_now(App& app) {
  if (auto* clock = app.platform().clock) return clock->monotonic_now();
  return std::chrono::steady_clock::now();
}

}  // namespace

std::optional<ProductAuthChallenge> UnconnectedProductSignIn::request_sign_in_challenge(App& app) {
  // Without a usable address there is nobody to ask; with one, no client exists yet.
  (void)resolve_product_api_base_url(app);
  return std::nullopt;
}

void UnconnectedProductSignIn::product_sign_in(App& app, const std::optional<ProductAuthChallenge>& challenge,
                                               const std::optional<std::string>& id_token,
                                               std::string_view google_sub) {
  (void)challenge;
  (void)id_token;
  (void)google_sub;
  auto* state = app.try_state<ProductIdentityState>();
  if (!state) return;
  std::uint64_t generation = 0;
  {
    auto guard = state->lock.lock();
    if (!guard.ok()) return;
    state->state = "loading";
    generation = state->generation;
  }
  (void)emit_product_account_changed(app, *state);

  // Without an exchange client every attempt ends as one that had no challenge.
  const bool configured = resolve_product_api_base_url(app).ok();
  {
    auto guard = state->lock.lock();
    if (!guard.ok()) return;
    // A switch since the loading step owns the status now.
    if (state->generation != generation) return;
    state->state = configured ? "unknown" : "not_connected";
    state->error_code = std::string(configured ? kGoogleIdentityRequiredCode : kServiceNotConfiguredCode);
    state->request_id.reset();
    state->requires_reauthentication = false;
    state->last_attempt_at = monotonic_now(app);
    state->next_retry_at.reset();
  }
  (void)emit_product_account_changed(app, *state);
}

ProductSignInHandoff& product_sign_in_handoff(App& app) {
  if (auto* managed = app.try_state<ProductSignInHandoff>()) return *managed;
  static UnconnectedProductSignIn unconnected;
  return unconnected;
}

}  // namespace ardun
