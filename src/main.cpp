// The desktop application. Until the shell and its windows exist it prepares the core
// on this desktop's platform and waits to be stopped.
#include <csignal>
#include <cstdio>

#include "common/process_exit.hpp"
#include "platform/linux/linux_platform.hpp"
#include "platform/linux/secret_service_backend.hpp"
#include "shell/app.hpp"

int main() {
  using namespace ardun;
  static platform::linux_desktop::XdgFolders folders;
  static platform::linux_desktop::SystemClock clock;
  static platform::linux_desktop::SpawnOpener opener;
  static platform::linux_desktop::NoEvents events;
  static platform::linux_desktop::SecretServiceBackend credentials;
  AppConfig config;
  config.builtin_client_id = ARDUN_BUILTIN_CLIENT_ID;
  config.builtin_client_secret = ARDUN_BUILTIN_CLIENT_SECRET;
  static App app(platform::Platform{.folders = &folders,
                                    .clock = &clock,
                                    .opener = &opener,
                                    .events = &events,
                                    .credentials = &credentials},
                 config);

  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  int sig = 0;
  sigwait(&set, &sig);
  exit_process(0);
}
