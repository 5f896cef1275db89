#pragma once
// Login start through XDG autostart entries: <config>/autostart/<name>.desktop.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace ardun::platform::linux_desktop {

// The Exec value for `argv`, quoted by the desktop-entry rules (reserved characters
// quoted, `%` doubled) and then escaped as a string value, so no path can change what
// runs. Control characters and invalid UTF-8 cannot be written and are refused.
Result<std::string> desktop_entry_exec_value(const std::vector<std::string>& argv);

class XdgAutostart : public LoginStart {
 public:
  // None: $XDG_CONFIG_HOME/autostart, else ~/.config/autostart. A non-empty `app_id`
  // (the windows' WM class and the installed entry's name) goes into every entry as its
  // icon and StartupWMClass, so the desktop groups the started window with the app.
  explicit XdgAutostart(std::optional<std::filesystem::path> folder = std::nullopt, std::string app_id = "")
      : folder_(std::move(folder)), app_id_(std::move(app_id)) {}
  Result<bool> is_enabled(const std::string& name) override;
  Status enable(const std::string& name, const std::vector<std::string>& argv) override;
  Status disable(const std::string& name) override;
  Result<std::filesystem::path> current_executable() override;

  Result<std::filesystem::path> entry_path(const std::string& name);

 private:
  std::optional<std::filesystem::path> folder_;
  std::string app_id_;
};

}  // namespace ardun::platform::linux_desktop
