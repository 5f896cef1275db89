#pragma once
// The parts of this desktop's platform that need no window system: XDG folders, the
// system clock and the opener (xdg-open, started with an argument vector, no shell).
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace ardun::platform::linux_desktop {

// Roaming data in $XDG_DATA_HOME (~/.local/share), local data in $XDG_STATE_HOME
// (~/.local/state). Relative XDG values are ignored, as the XDG rules say.
class XdgFolders : public KnownFolders {
 public:
  Result<std::filesystem::path> roaming_app_data() override;
  Result<std::filesystem::path> local_app_data() override;
};

class SystemClock : public Clock {
 public:
  std::chrono::system_clock::time_point system_now() override;
  std::chrono::steady_clock::time_point monotonic_now() override;
  void sleep_for(std::chrono::milliseconds duration) override;
};

// Starts `argv` detached (searched on PATH), without a shell; reaps it in the background.
Status spawn_detached(const std::vector<std::string>& argv);

class SpawnOpener : public Opener {
 public:
  // The program run with the address or folder as its one argument.
  explicit SpawnOpener(std::string program = "xdg-open") : program_(std::move(program)) {}
  Status open_url(const std::string& url) override;
  Status open_folder(const std::filesystem::path& folder) override;

 private:
  std::string program_;
};

// The installers are Windows programs: on this desktop every start fails, and the update
// commands answer "INSTALL_FAILED".
class UnavailableInstallerLauncher : public InstallerLauncher {
 public:
  Status shell_open(const std::string&, const std::string&, const std::string&) override {
    return err("installers cannot be started on this desktop");
  }
  Status spawn_no_window(const std::string&, const std::vector<std::string>&) override {
    return err("installers cannot be started on this desktop");
  }
  std::optional<std::string> environment(const std::string&) override { return std::nullopt; }
};

// Drops events: used until web views exist.
class NoEvents : public EventSink {
 public:
  Status emit_to(const std::string&, const std::string&, const OrderedJson&) override { return {}; }
  Status emit_all(const std::string&, const OrderedJson&) override { return {}; }
};

}  // namespace ardun::platform::linux_desktop
