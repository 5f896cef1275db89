#pragma once
// The front end's maker-account commands.
#include "shell/commands.hpp"

namespace ardun::commands {

void handle_product_account_status(Call call);
void handle_product_sign_out(Call call);
// Checks the feedback form's report and posts it to the maker's web site.
void handle_submit_feedback(Call call);

}  // namespace ardun::commands
