/*
 * Signs the maker account out under the operation lock: it copies the account and token from the
 * shared state, works on storage and the service without the state lock, then takes that lock
 * again to reset the fields and emits the change. Storage alone decides the resulting state; the
 * answer to the revocation only chooses the logout scope.
 */
#include "product_identity/product_sign_out.hpp"

#include "google_tasks/stored_credentials.hpp"
#include "product_identity/product_identity_state.hpp"
#include "core/app.hpp"

namespace ardun {

namespace {

// Only a 204 confirms; no body, and no header but the bearer.
bool revoke_session(App& app, const std::string& address, const std::string& access_token) {
  auto client = build_product_http_client(app);
  if (!client.ok()) return false;
  ProductHttpRequest request;
  request.method = "DELETE";
  request.url = address + "/v1/sessions/current";
  request.headers = {{"Authorization", "Bearer " + access_token}};
  request.suppress_accept = true;
  // A control character other than tab, such as a line feed, ends the attempt before anything is
  // sent.
  for (unsigned char c : access_token)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  ProductHttpOutcome outcome = client->send(request, [](const ProductHttpReply&) { return false; });
  return outcome.reply && outcome.reply->status == 204;
}

}  // namespace

Result<OrderedJson> product_sign_out(App& app) {
  auto* state = app.try_state<ProductIdentityState>();
  if (!state) return err("PRODUCT_STATE_UNAVAILABLE");
  auto operation = state->operation_lock.lock();
  if (!operation.ok()) return err("PRODUCT_STATE_UNAVAILABLE");

  std::optional<std::string> sub, access_token;
  {
    auto guard = state->lock.lock();
    if (!guard.ok()) return err("PRODUCT_STATE_UNAVAILABLE");
    if (state->user) sub = state->user->google_sub;
    access_token = state->access_token;
  }
  // If this gives no subject either, storage is left alone and cleaned stays true.
  if (!sub) sub = current_verified_sub(app);

  bool cleaned = true;  // with no usable address nothing is stored for it
  bool revoked = false;
  std::optional<std::string> error_code;
  if (auto address = resolve_product_service_address(app); address.ok()) {
    if (sub) {
      auto marked = mark_product_signed_out(app, *address, *sub);
      auto deleted = delete_stored_product_session(app, *address, *sub);
      // Either one is enough, because load_stored_refresh gives none when the marker exists and
      // also when the entry is gone. The code of a failed half is still kept below.
      cleaned = marked.ok() || deleted.ok();
      if (!marked.ok()) error_code = marked.error().code;
      else if (!deleted.ok()) error_code = deleted.error().code;
    }
    if (access_token) revoked = revoke_session(app, *address, *access_token);
  }

  {
    auto guard = state->lock.lock();
    if (!guard.ok()) return err("PRODUCT_STATE_UNAVAILABLE");
    // Work that noted the earlier generation, as product_sign_in does, finds it changed and leaves
    // the state alone.
    state->generation += 1;
    state->user.reset();
    state->session_id.reset();
    state->access_token.reset();
    state->access_expires_at.reset();
    state->refresh_expires_at.reset();
    state->request_id.reset();
    state->last_attempt_at.reset();
    state->next_retry_at.reset();
    state->error_code = error_code;
    state->state = cleaned ? "not_connected" : "unknown";
    if (cleaned) state->logout_scope = revoked ? "session_revoked" : "local_only";
    else state->logout_scope.reset();
    state->requires_reauthentication = false;
    state->signed_out = true;
  }
  return emit_product_account_changed(app, *state);
}

}  // namespace ardun
