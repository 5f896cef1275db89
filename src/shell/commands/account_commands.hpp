#pragma once
// The front end's Google account commands: status, sign-out and saving the OAuth client.
#include "shell/commands.hpp"

namespace ardun::commands {

void handle_google_auth_status(Call call);
void handle_google_sign_out(Call call);
// The same body as the sign-out; the front end calls it when the stored sign-in is bad.
void handle_google_forget_invalid_auth(Call call);
void handle_google_save_client_id(Call call);
void handle_google_save_client_credentials(Call call);

}  // namespace ardun::commands
