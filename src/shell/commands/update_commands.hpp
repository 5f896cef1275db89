#pragma once
// The front end's update commands: check, download and install. Each is allowed to
// "main" only and runs its body on the blocking pool; a body that ends abnormally
// answers "INTERNAL_ERROR".
#include "shell/commands.hpp"
#include "updates/update_service.hpp"

namespace ardun::commands {

void handle_check_product_update(Call call);
void handle_download_product_update(Call call);
void handle_install_product_update(Call call);

// What the update bodies need of the application.
updates::UpdateEnvironment update_environment(App& app);

}  // namespace ardun::commands
