#pragma once
// The two front-end commands over the proxy setting of every Google call.
#include "google_tasks/proxy_setting.hpp"
#include "shell/commands.hpp"

namespace ardun {

namespace commands {

void handle_google_proxy_config(Call call);
void handle_google_save_proxy_config(Call call);

}  // namespace commands

}  // namespace ardun
