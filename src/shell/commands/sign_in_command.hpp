#pragma once
// The front end's sign-in command.
#include "google_tasks/oauth_login.hpp"
#include "shell/commands.hpp"

namespace ardun {

namespace commands {
// Arguments clientIdOverride, clientSecretOverride, entryPoint (each a text, or null).
void handle_google_oauth_login(Call call);
}  // namespace commands

}  // namespace ardun
