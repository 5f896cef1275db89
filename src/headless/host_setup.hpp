#pragma once
// How the headless host builds the core: the in-memory platform from its flags, the
// application configuration, and one setup step per subsystem, called in order from main.
#include <functional>
#include <memory>
#include <mutex>

#include "headless/host_opener.hpp"
#include "headless/host_options.hpp"
#include "headless/host_output.hpp"
#include "platform/headless/headless_platform.hpp"
#include "platform/headless/memory_credentials.hpp"
#include "platform/headless/headless_shell.hpp"
#include "core/app.hpp"

namespace ardun::headless {

// The platform services of one host run. Lives for the whole process.
class HostServices {
 public:
  HostServices(const HostOptions& options, HostOutput& out);

  platform::Platform platform();

  platform::headless::Folders folders;
  platform::headless::TestClock clock;  // sleeps are instant and recorded
  platform::headless::RecordingEvents events;  // web views "main" by default
  HostOpener opener;
  platform::headless::HeadlessWindows windows;
  platform::headless::HeadlessTray tray;
  platform::headless::HeadlessLoop loop;  // the host session ends the process on an exit
  platform::headless::HeadlessLoginStart login_start;
  // "memory" or the credentials file; the credential store is built from it.
  std::string credentials_source;
  std::unique_ptr<platform::headless::MemoryCredentials> credentials;  // set by setup_credentials

  // Another receiver of every emitted event besides stdout (the page bridge of the serve
  // mode); null for none. Called on the emitting thread.
  using EventTap = std::function<void(const platform::headless::EmittedEvent&)>;
  void set_event_tap(EventTap tap);

 private:
  void tap(const platform::headless::EmittedEvent& e);
  std::mutex tap_m_;
  EventTap tap_;
};

AppConfig host_app_config(const HostOptions& options);

// Per-subsystem setup. Each step is small so wiring a new service is a few lines here.
Status setup_credentials(HostServices& services, const HostOptions& options);
Status setup_google_account(App& app);
Status setup_product_identity(App& app);

// All of it, in order: the services and the application. Never returns null on success.
struct HostCore {
  std::unique_ptr<HostServices> services;
  std::unique_ptr<App> app;
};
Result<HostCore> build_host_core(const HostOptions& options, HostOutput& out);

}  // namespace ardun::headless
