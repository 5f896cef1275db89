#pragma once
// An application on the in-memory platform whose maker service is the TLS fake, trusted
// only through the configured extra CA file. Sleeps are instant and recorded.
#include <chrono>
#include <ctime>
#include <fstream>
#include <memory>
#include <vector>

#include "common/crypto.hpp"
#include "common/utf16.hpp"
#include "google_tasks/account_state.hpp"
#include "support/signed_in_credentials.hpp"
#include "core/diagnostic_log.hpp"

#include "fakes/fake_product_service.hpp"
#include "platform/headless/headless_platform.hpp"
#include "platform/headless/memory_credentials.hpp"
#include "product_identity/product_identity_state.hpp"
#include "product_identity/product_service_address.hpp"
#include "core/app.hpp"
#include "support/scoped_env.hpp"
#include "support/test_paths.hpp"

namespace ardun::testing {

// RFC 3339 UTC text of a Unix second.
inline std::string utc_text(std::int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// A wait that a stalled reply outlasts and a loaded machine still meets.
inline constexpr std::chrono::milliseconds kShortHttpTimeout{2000};
inline constexpr std::chrono::milliseconds kStall{8000};

struct ProductFixture {
  explicit ProductFixture(std::chrono::milliseconds http_timeout = std::chrono::milliseconds(10000))
      : folders(dir.path() / "roaming", dir.path() / "local") {
    AppConfig config;
    config.site_base = service.base_url();
    config.extra_ca_file = service.ca_file();
    config.product_http_timeout = http_timeout;
    platform::Platform p{&folders, &clock, &opener, &events};
    p.credentials = &credentials;
    app = std::make_unique<App>(p, config, 2);
    app->manage(state);
    app->manage(google);
  }

  std::string address() const { return service.base_url(); }

  // The Google account "sub-1" as signed in on this computer.
  void sign_in_google() {
    const std::pair<std::string, std::string> entries[] = {
        {"google_tasks_active_verified_sub", "sub-1"},
        {"google_tasks_refresh_v1_" + sha256_hex("sub-1"), "rt-google"},
        {"google_tasks_user_profile", kTestProfile},
    };
    for (const auto& [user, text] : entries) credentials.plant_blob(credential_target(user), *utf8_to_utf16le(text));
  }

  // The details of each diagnostic event of that name, oldest first.
  std::vector<Json> diagnostic(const std::string& event) const {
    std::vector<Json> out;
    std::ifstream in(data_folder() / kDiagnosticLogFileName);
    for (std::string line; std::getline(in, line);) {
      Json j = Json::parse(line, nullptr, false);
      if (j.is_object() && j["event"] == event) out.push_back(j["details"]);
    }
    return out;
  }

  // Pins the wall clock at that Unix second.
  void pin_time(std::int64_t unix_seconds) {
    clock.set_system_now(std::chrono::system_clock::time_point(std::chrono::seconds(unix_seconds)));
  }
  std::filesystem::path data_folder() const { return dir.path() / "roaming" / kAppIdentifier; }

  TempDir dir;
  ScopedEnv no_override{kProductApiBaseUrlVariable, std::nullopt};
  platform::headless::Folders folders;
  platform::headless::TestClock clock{true};
  platform::headless::RecordingOpener opener;
  platform::headless::RecordingEvents events;
  platform::headless::MemoryCredentials credentials;
  FakeProductService service;
  std::shared_ptr<ProductIdentityState> state = std::make_shared<ProductIdentityState>();
  std::shared_ptr<GoogleTasksState> google = std::make_shared<GoogleTasksState>();
  std::unique_ptr<App> app;
};

}  // namespace ardun::testing
