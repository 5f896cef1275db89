/*
 * Carries a sign-in request from the front end to perform_google_oauth_login. The three optional
 * texts are read first, and a malformed one answers the call before any job starts. The job on the
 * blocking pool then runs the login and answers with the resulting status as JSON.
 */
#include "shell/commands/sign_in_command.hpp"

#include <utility>

#include "common/utf16.hpp"
#include "google_tasks/account_state.hpp"

namespace ardun {

namespace commands {

void handle_google_oauth_login(Call call) {
  auto client_id = read_optional_string_argument(call.inv, "clientIdOverride");
  if (!client_id.ok()) return call.fail(client_id.error());
  auto client_secret = read_optional_string_argument(call.inv, "clientSecretOverride");
  if (!client_secret.ok()) return call.fail(client_secret.error());
  auto entry_point = read_optional_string_argument(call.inv, "entryPoint");
  if (!entry_point.ok()) return call.fail(entry_point.error());
  App* app = call.app;
  run_blocking(std::move(call),
               [app, client_id = std::move(*client_id), client_secret = std::move(*client_secret),
                entry_point = std::move(*entry_point)]() mutable -> Answer {
                 auto status = perform_google_oauth_login(*app, get_google_tasks_state(*app), client_id,
                                                          client_secret, entry_point);
                 // Wiped before the status is looked at, so a failed sign-in clears the secret
                 // just as a successful one does.
                 if (client_secret) wipe(*client_secret);
                 if (!status.ok()) return std::move(status).take_error();
                 return serialize_google_auth_status(*status);
               });
}

}  // namespace commands

}  // namespace ardun
