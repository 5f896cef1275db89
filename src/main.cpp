// The desktop application: the core on this desktop's platform, with its windows, tray
// and bridge from the GTK host.
#include <malloc.h>

#include <cstdio>
#include <string_view>

#include "common/process_exit.hpp"
#include "platform/linux/desktop/desktop_host.hpp"
#include "platform/linux/desktop/desktop_sender.hpp"
#include "platform/linux/linux_platform.hpp"
#include "platform/linux/secret_service_backend.hpp"
#include "platform/linux/single_instance.hpp"
#include "platform/linux/xdg_autostart.hpp"
#include "core/app.hpp"
#include "shell/dispatcher.hpp"
#include "shell/startup.hpp"

#ifndef ARDUN_SITE_BASE
#define ARDUN_SITE_BASE ""
#endif
#ifndef ARDUN_UPDATE_PUBKEY
#define ARDUN_UPDATE_PUBKEY ""
#endif

namespace {

using namespace ardun;

// A bridge call reaches the permission table and the dispatcher; the host has already
// checked that it came from the application's own pages.
void route_command(App& app, const std::string& window, const std::string& command, Json args,
                   platform::linux_desktop::BridgeReply reply, platform::linux_desktop::ChannelOpener open_channel) {
  commands::Invocation inv{command, std::move(args), window, true};
  inv.open_channel = std::move(open_channel);
  commands::invoke_command(app, std::move(inv), std::move(reply));
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before the display, the data folders or a running instance are touched, so
  // an installed copy can be checked from a terminal or a script.
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("Ardun %s\n", kAppVersion);
    return 0;
  }
  // Fixed thresholds: memory freed after a large reply (a snapshot of many tasks) goes
  // back to the system rather than staying in the heap while the window is open, as
  // glibc's self-raising thresholds would keep it.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  static platform::linux_desktop::XdgFolders folders;
  static platform::linux_desktop::SystemClock clock;
  static platform::linux_desktop::SpawnOpener opener;
  static platform::linux_desktop::XdgAutostart autostart(std::nullopt, kAppIdentifier);
  static platform::linux_desktop::SecretServiceBackend credentials;
  static platform::linux_desktop::UnavailableInstallerLauncher installer;

  auto created = platform::linux_desktop::DesktopHost::create(&opener, kAppIdentifier);
  if (!created.ok()) {
    std::fprintf(stderr, "Ardun 启动失败: %s\n", created.error().c_str());
    exit_process(kStartupFailureExitCode);
  }
  static platform::linux_desktop::DesktopHost* desktop = created->release();
  // A build without a measurement id makes no sender, so nothing reaches Google.
  static platform::linux_desktop::DesktopSender sender(ARDUN_ANALYTICS_MEASUREMENT_ID);

  StartupHost host;
  host.platform = platform::Platform{.folders = &folders,
                                     .clock = &clock,
                                     .opener = &opener,
                                     .events = desktop,
                                     .foreground = desktop,
                                     .credentials = &credentials,
                                     .windows = desktop,
                                     .tray = desktop,
                                     .loop = desktop,
                                     .login_start = &autostart,
                                     .sender = &sender,
                                     .installer = &installer};
  host.config.builtin_client_id = ARDUN_BUILTIN_CLIENT_ID;
  host.config.builtin_client_secret = ARDUN_BUILTIN_CLIENT_SECRET;
  host.config.analytics_measurement_id = ARDUN_ANALYTICS_MEASUREMENT_ID;
  host.config.site_base = ARDUN_SITE_BASE;
  static platform::linux_desktop::RuntimeFolderInstance single_instance(platform::linux_desktop::xdg_runtime_dir());
  host.single_instance = &single_instance;
  host.config.embedded_config = embedded_config_document(ARDUN_UPDATE_PUBKEY);
  host.run_event_loop = [](App& app, const GeneratedContext& context, const std::function<void()>& setup) {
    desktop->set_context(context);
    App* handle = &app;
    desktop->set_route([handle](const std::string& window, const std::string& command, Json args,
                                platform::linux_desktop::BridgeReply reply,
                                platform::linux_desktop::ChannelOpener open_channel) {
      route_command(*handle, window, command, std::move(args), std::move(reply), std::move(open_channel));
    });
    for (const WindowConfig& w : context.windows) {
      if (auto s = desktop->open_window(w); !s.ok()) {
        std::fprintf(stderr, "Ardun 启动失败: %s\n", s.error().c_str());
        exit_process(kStartupFailureExitCode);
      }
    }
    setup();
    desktop->run_loop();
  };
  run(host);
}
