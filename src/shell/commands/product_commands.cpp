#include "shell/commands/product_commands.hpp"

#include "product_identity/product_identity_state.hpp"
#include "product_identity/product_sign_out.hpp"

namespace ardun::commands {

void handle_product_account_status(Call call) {
  App* app = call.app;
  run_blocking(
      std::move(call),
      [app]() -> Answer {
        auto* state = app->try_state<ProductIdentityState>();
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

}  // namespace ardun::commands
