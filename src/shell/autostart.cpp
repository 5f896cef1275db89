/*
 * Turns the registered AutostartPlugin into calls on the platform's login-start facility; the
 * three functions share its entry_name, so they act on the same entry.
 */
#include "shell/autostart.hpp"

namespace ardun {

Status enable_autostart(App& app) {
  const AutostartPlugin& plugin = app.state<AutostartPlugin>();
  platform::LoginStart& login = *app.platform().login_start;
  ARDUN_ASSIGN(auto exe, login.current_executable());
  // The program path comes first, then the registered arguments in their order.
  std::vector<std::string> argv{exe.string()};
  argv.insert(argv.end(), plugin.args.begin(), plugin.args.end());
  return login.enable(plugin.entry_name, argv);
}

Status disable_autostart(App& app) {
  return app.platform().login_start->disable(app.state<AutostartPlugin>().entry_name);
}

Result<bool> is_autostart_enabled(App& app) {
  return app.platform().login_start->is_enabled(app.state<AutostartPlugin>().entry_name);
}

}  // namespace ardun
