/*
 * Builds everything one headless run needs: the in-memory platform services, the application
 * configuration and the application itself. The services object owns the platform parts and hands
 * the application plain pointers to them, so it must be built first and outlive it. The setup
 * steps then register shared state with the application, and the shell step comes last because it
 * runs the setup hook, which uses that state. A failing step ends the build with its error.
 */
#include "headless/host_setup.hpp"

#include "analytics/analytics_service.hpp"
#include "google_tasks/account_state.hpp"
#include "product_identity/product_identity_state.hpp"
#include "product_identity/product_sign_in.hpp"
#include "headless/host_shell.hpp"
#include "updates/update_service.hpp"

namespace ardun::headless {

// The event callback keeps `this` and a reference to the output, so the object must stay at one
// address and the output must outlive it. An emitted event goes to the output first and to the tap
// after that.
HostServices::HostServices(const HostOptions& options, HostOutput& out)
    : folders(options.roaming_base, options.local_base),
      clock(true),
      events({"main"},
             [this, &out](const platform::headless::EmittedEvent& e) {
               out.event(e.window, e.name, e.payload);
               tap(e);
             }),
      opener(out, options.browser),
      launcher(options.launch_log),
      credentials_source(options.credentials) {
  if (options.system_now)
    clock.set_system_now(std::chrono::system_clock::time_point(std::chrono::seconds(*options.system_now)));
}

void HostServices::set_event_tap(EventTap tap) {
  std::lock_guard l(tap_m_);
  tap_ = std::move(tap);
}

void HostServices::tap(const platform::headless::EmittedEvent& e) {
  // The tap runs under tap_m_, so when set_event_tap() returns, the previous tap is no longer
  // running. For the same reason a tap must not emit an event or replace the tap itself: that
  // would lock the mutex twice on one thread.
  std::lock_guard l(tap_m_);
  if (tap_) tap_(e);
}

platform::Platform HostServices::platform() {
  platform::Platform p;
  p.folders = &folders;
  p.clock = &clock;
  p.opener = &opener;
  p.events = &events;
  // Null until setup_credentials() has succeeded, and the pointer is copied as it is now. Call
  // this after that step.
  p.credentials = credentials.get();
  p.windows = &windows;
  p.tray = &tray;
  p.loop = &loop;
  p.login_start = &login_start;
  p.sender = &sender;
  p.foreground = &foreground;
  p.installer = &launcher;
  return p;
}

AppConfig host_app_config(const HostOptions& options) {
  AppConfig config;
  config.google = GoogleEndpoints::under(options.google_base);
  config.site_base = options.site_base;
  config.extra_ca_file = options.ca_file;
  if (options.connect_to) config.connect_to = {*options.connect_to};
  config.embedded_config = embedded_config_document(options.update_pubkey.value_or(""));
  config.builtin_client_id = ARDUN_BUILTIN_CLIENT_ID;
  config.builtin_client_secret = ARDUN_BUILTIN_CLIENT_SECRET;
  // Without the option the default wait of AppConfig stays in force.
  if (options.browser_wait) config.sign_in_browser_wait = *options.browser_wait;
  config.analytics_measurement_id = "G-ARDUNTEST1";
  config.analytics_tag_origin = "https://gtag.test";
  config.analytics_collection_domain = "collect.test";
  return config;
}

Status setup_credentials(HostServices& services, const HostOptions& options) {
  // In memory, or backed by the file: read now and written back on every change.
  if (options.credentials_in_memory()) {
    services.credentials = std::make_unique<platform::headless::MemoryCredentials>();
    return {};
  }
  ARDUN_ASSIGN(services.credentials, platform::headless::MemoryCredentials::open_file(options.credentials));
  return {};
}

Status setup_google_account(App& app) {
  app.manage(std::make_shared<GoogleTasksState>());
  return {};
}

Status setup_product_identity(App& app) {
  // Empty until a maker sign-in; a Google account switch resets and announces it.
  app.manage(std::make_shared<ProductIdentityState>());
  // The explicit type registers the object under its interface, so code that asks for
  // ProductSignInHandoff finds it without knowing the concrete class.
  app.manage<ProductSignInHandoff>(std::make_shared<ProductServiceSignIn>());
  return {};
}

Status setup_analytics(App& app) {
  // Consent is read from the state file by the setup hook.
  manage_analytics_service(app);
  return {};
}

Status setup_updates(App& app) {
  // Nothing remembered, nothing downloaded: the front end asks for every check.
  app.manage(std::make_shared<updates::UpdateService>());
  return {};
}

Result<HostCore> build_host_core(const HostOptions& options, HostOutput& out) {
  HostCore core;
  // Held on the heap so that the pointers taken by the application stay valid when the core is
  // moved out to the caller. Members are destroyed in reverse order, so the application goes
  // before the services it points to.
  core.services = std::make_unique<HostServices>(options, out);
  ARDUN_TRY(setup_credentials(*core.services, options));
  // Has to happen before setup_shell() runs the setup hook, so that the shell starts without a
  // default icon.
  if (options.no_tray) core.services->windows.set_default_icon(std::nullopt);
  core.app = std::make_unique<App>(core.services->platform(), host_app_config(options));
  ARDUN_TRY(setup_google_account(*core.app));
  ARDUN_TRY(setup_product_identity(*core.app));
  ARDUN_TRY(setup_analytics(*core.app));
  ARDUN_TRY(setup_updates(*core.app));
  ARDUN_TRY(setup_shell(*core.app, *core.services));
  return core;
}

}  // namespace ardun::headless
