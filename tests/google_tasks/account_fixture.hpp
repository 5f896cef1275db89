/*
 * Gives each test an application whose accounts can be prepared and inspected without touching the
 * machine's own credential storage. Helpers that write use the same functions as the application,
 * so prepared state has the real format. They all act on one store, whose call log therefore mixes
 * preparation with the work of the code under test.
 */
#pragma once
// An application on the in-memory platform with the Google and maker account states
// registered, a memory credential store and real folders, for the account tests.
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "google_tasks/account_state.hpp"
#include "google_tasks/credential_store.hpp"
#include "google_tasks/oauth_client_config.hpp"
#include "google_tasks/stored_credentials.hpp"
#include "platform/headless/headless_platform.hpp"
#include "platform/headless/memory_credentials.hpp"
#include "product_identity/product_identity_state.hpp"
#include "core/app.hpp"
#include "support/scoped_env.hpp"
#include "support/test_paths.hpp"

namespace ardun::testing {

// The other settings keep their defaults; a test that needs server endpoints sets them afterwards.
inline AppConfig config_with_client(std::string id, std::string secret) {
  AppConfig config;
  config.builtin_client_id = std::move(id);
  config.builtin_client_secret = std::move(secret);
  return config;
}

struct AccountFixture {
  // The environment of the machine running the tests must not leak in.
  ScopedEnv no_env_id{kClientIdEnvVar, std::nullopt};
  ScopedEnv no_env_secret{kClientSecretEnvVar, std::nullopt};
  TempDir dir;
  platform::headless::Folders folders{dir.path(), dir.path()};
  platform::headless::TestClock clock;
  platform::headless::RecordingOpener opener;
  platform::headless::RecordingEvents events;
  platform::headless::MemoryCredentials store;
  // Shared with the app, so a test can inspect or poison the very state the application uses.
  std::shared_ptr<GoogleTasksState> google = std::make_shared<GoogleTasksState>();
  std::shared_ptr<ProductIdentityState> product = std::make_shared<ProductIdentityState>();
  // Declared last because it receives pointers to the members above. They must be built before it
  // and outlive it.
  App app;

  explicit AccountFixture(AppConfig config = config_with_client("builtin-id", "builtin-secret"))
      : app(platform::Platform{.folders = &folders, .clock = &clock, .opener = &opener, .events = &events,
                               .credentials = &store},
            std::move(config), 1) {
    app.manage(google);
    app.manage(product);
  }

  // The key under which the memory store files an entry, needed to look at its records directly.
  static std::string target(std::string_view user) { return std::string(user) + ".Pellumo"; }
  static std::string account_entry(std::string_view sub) { return refresh_token_entry_for_sub(sub)->user_name; }

  std::filesystem::path legacy() { return dir.path() / "com.korvanta.ardun" / "google_auth_state.json"; }
  // Binary mode keeps the bytes exactly as given, and the missing parent folders are created
  // first.
  void write_legacy(std::string_view bytes) {
    std::filesystem::create_directories(legacy().parent_path());
    std::ofstream(legacy(), std::ios::binary) << bytes;
  }
  void put(std::string_view user, std::string_view text) {
    // A failed assertion leaves only this helper, not the calling test.
    ASSERT_TRUE(write_credential(&store, *open_credential_entry(user), text).ok());
  }
  // The stored text, none when absent; compare it, never print it.
  std::optional<std::string> stored(std::string_view user) {
    auto r = read_credential(&store, *open_credential_entry(user));
    // A failed read also gives none, so this cannot tell an error from an absent entry. Each use
    // adds a read to the store's log.
    return r.ok() ? *r : std::nullopt;
  }
  bool has(std::string_view user) { return store.record(target(user)).has_value(); }
  // Token, active account and profile of a signed-in account.
  void sign_in(std::string_view sub, std::string_view token, StoredUserProfile profile) {
    // Both parts are needed: without the profile the account does not count as verified.
    ASSERT_TRUE(store_account_credentials(&store, legacy(), sub, token).ok());
    ASSERT_TRUE(save_stored_profile(app, profile).ok());
  }
  std::size_t writes() {
    // Counts from the fixture's creation, so compare the numbers before and after a call.
    std::size_t n = 0;
    for (const auto& [call, target] : store.calls()) n += call == platform::headless::MemoryCredentials::Call::write;
    return n;
  }
};

inline StoredUserProfile ada_profile(std::optional<std::string> sub = "sub-1") {
  return StoredUserProfile{std::move(sub), "Ada", "ada@example.com", "https://pictures.example/ada"};
}

}  // namespace ardun::testing
