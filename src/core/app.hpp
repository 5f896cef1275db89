#pragma once
// The application handle: the platform services, the runtime, the fixed configuration and
// the managed state objects, registered once by type at start-up and looked up by type.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <typeinfo>

#include "common/result.hpp"
#include "common/runtime.hpp"
#include "platform/platform.hpp"

namespace ardun {

inline constexpr const char* kAppIdentifier = "com.korvanta.ardun";
inline constexpr const char* kAppVersion = "0.1.60";

// Google's addresses. The product build fixes them; tests and the headless host inject
// loopback addresses of a fake.
struct GoogleEndpoints {
  std::string auth_url;      // authorisation page
  std::string token_url;     // token endpoint
  std::string userinfo_url;  // OpenID Connect user information
  std::string tasks_base;    // Tasks API v1 base, no trailing slash
  std::string calendar_base; // Calendar API v3 base, no trailing slash

  static GoogleEndpoints production();
  // Every endpoint under one base address (tests, the headless host).
  static GoogleEndpoints under(const std::string& base);
};

struct AppConfig {
  std::string identifier = kAppIdentifier;
  std::string version = kAppVersion;
  GoogleEndpoints google = GoogleEndpoints::production();
  std::string site_base;              // the maker's web site
  std::string extra_ca_file;          // an extra trusted CA (tests with https fakes)
  // Each of the two windows of a Google request: until the reply's head, then the body.
  std::chrono::milliseconds google_http_timeout{30000};
  std::string builtin_client_id;      // build-time OAuth client
  std::string builtin_client_secret;
};

// "state not managed for type <type>": a state asked for before it was registered.
std::string state_not_managed_text(const std::type_info& type);
// Writes that text to standard error and stops the program.
[[noreturn]] void state_not_managed(const std::type_info& type);

class App {
 public:
  App(platform::Platform platform, AppConfig config, std::size_t workers = 4)
      : platform_(platform), config_(std::move(config)), runtime_(std::make_unique<Runtime>(workers)) {}

  platform::Platform& platform() { return platform_; }
  const AppConfig& config() const { return config_; }
  Runtime& runtime() { return *runtime_; }

  template <class T>
  void manage(std::shared_ptr<T> state) {
    std::lock_guard l(m_);
    states_[std::type_index(typeid(T))] = std::static_pointer_cast<void>(std::move(state));
  }

  template <class T>
  T* try_state() {
    std::lock_guard l(m_);
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

  // A lookup before registration is a programming fault, not an error result.
  template <class T>
  T& state() {
    T* s = try_state<T>();
    if (!s) state_not_managed(typeid(T));
    return *s;
  }

 private:
  platform::Platform platform_;
  AppConfig config_;
  std::mutex m_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
  std::unique_ptr<Runtime> runtime_;  // last member: its threads stop before the state goes
};

// The roaming application-data folder joined with the identifier; not created here.
Result<std::filesystem::path> resolve_app_data_folder(App& app);
// The local application-data folder joined with the identifier.
Result<std::filesystem::path> resolve_local_data_folder(App& app);

}  // namespace ardun
