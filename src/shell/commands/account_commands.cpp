/*
 * Answers the Google account commands by handing one job per call to the blocking pool. A handler
 * that takes arguments reads them first and answers a bad one at once, so a malformed call saves
 * nothing. Each job ends by rebuilding the account status from the app, so a successful change is
 * answered with the state that follows it.
 */
#include "shell/commands/account_commands.hpp"

#include <utility>

#include "common/utf16.hpp"
#include "google_tasks/account_state.hpp"
#include "google_tasks/account_status.hpp"
#include "google_tasks/oauth_client_config.hpp"

namespace ardun::commands {

namespace {

Answer current_status(App& app) {
  ARDUN_ASSIGN(auto status, build_google_auth_status(app));
  return serialize_google_auth_status(status);
}

void sign_out(Call call) {
  App* app = call.app;
  run_blocking(std::move(call), [app]() -> Answer {
    ARDUN_TRY(sign_out_google_account(*app, get_google_tasks_state(*app)));
    // Built after the Google access lock has been released.
    return current_status(*app);
  });
}

}  // namespace

void handle_google_auth_status(Call call) {
  App* app = call.app;
  run_blocking(std::move(call), [app]() -> Answer { return current_status(*app); });
}

void handle_google_sign_out(Call call) { sign_out(std::move(call)); }

void handle_google_forget_invalid_auth(Call call) { sign_out(std::move(call)); }

void handle_google_save_client_id(Call call) {
  auto client_id = read_string_argument(call.inv, "clientId");
  if (!client_id.ok()) return call.fail(client_id.error());
  App* app = call.app;
  run_blocking(std::move(call), [app, client_id = std::move(*client_id)]() -> Answer {
    ARDUN_TRY(save_client_id(*app, client_id));
    return current_status(*app);
  });
}

void handle_google_save_client_credentials(Call call) {
  auto client_id = read_string_argument(call.inv, "clientId");
  if (!client_id.ok()) return call.fail(client_id.error());
  auto client_secret = read_string_argument(call.inv, "clientSecret");
  if (!client_secret.ok()) return call.fail(client_secret.error());
  App* app = call.app;
  run_blocking(std::move(call),
               [app, client_id = std::move(*client_id), client_secret = std::move(*client_secret)]() mutable -> Answer {
                 // The outcome is held in `saved` instead of returning at the first failure, so
                 // that the wipe below runs whichever save fails. The secret is stored only once
                 // the client id has been saved.
                 Status saved = save_client_id(*app, client_id);
                 if (saved.ok()) saved = save_client_secret(*app, client_secret);
                 // Clears the job's own captured string, which is why the lambda has to be
                 // mutable.
                 wipe(client_secret);
                 ARDUN_TRY(std::move(saved));
                 return current_status(*app);
               });
}

}  // namespace ardun::commands
