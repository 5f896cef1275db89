/*
 * Runs the product account status, the sign-out and the feedback post on the blocking pool. Each
 * names its own failure kind, so a body that throws is answered with a fixed code instead of the
 * framework's task text.
 */
#include "shell/commands/product_commands.hpp"

#include "product_identity/feedback.hpp"
#include "product_identity/product_identity_state.hpp"
#include "product_identity/product_sign_out.hpp"

namespace ardun::commands {

void handle_product_account_status(Call call) {
  App* app = call.app;
  run_blocking(
      std::move(call),
      [app]() -> Answer {
        auto* state = app->try_state<ProductIdentityState>();
        // Missing state is an ordinary error answer, given without a throw; the failure kind
        // passed below covers only exceptions.
        if (!state) return err("PRODUCT_STATE_UNAVAILABLE");
        return snapshot_product_account_status(*app, *state);
      },
      TaskFailure::product_state_unavailable);
}

void handle_product_sign_out(Call call) {
  App* app = call.app;
  run_blocking(
      std::move(call), [app]() -> Answer { return product_sign_out(*app); }, TaskFailure::product_state_unavailable);
}

void handle_submit_feedback(Call call) {
  auto body = read_string_argument(call.inv, "body");
  if (!body.ok()) return call.fail(body.error());
  // The permission table grants it to "main" only; the command checks for itself too.
  if (call.inv.window != "main") return call.fail("WINDOW_FORBIDDEN");
  App* app = call.app;
  // Copied when the command arrives, whereas the rest of the configuration is read when the job
  // runs.
  const std::string version = app->config().version;
  run_blocking(
      std::move(call),
      [app, body = std::move(*body), version]() -> Answer { return send_feedback(app->config(), body, version); },
      TaskFailure::internal_error);
}

}  // namespace ardun::commands
