#pragma once
// Credential-store entries of a signed-in account, as the headless host's
// `--credentials FILE` reads them.
#include <filesystem>
#include <fstream>
#include <string>

#include "common/crypto.hpp"
#include "common/json.hpp"

namespace ardun::testing {

inline std::string credential_target(const std::string& user) { return user + ".Pellumo"; }

inline constexpr const char* kTestClientId =
    "123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com";
inline constexpr const char* kTestProfile = R"({"sub":"sub-1","name":"Ada","email":"ada@example.com"})";

// Account "sub-1" with refresh token "rt-1", the given profile and its own client pair.
inline void write_signed_in_credentials(const std::filesystem::path& file, const std::string& profile = kTestProfile) {
  Json entries = {
      {credential_target("google_tasks_active_verified_sub"), "sub-1"},
      {credential_target("google_tasks_refresh_v1_" + sha256_hex("sub-1")), "rt-1"},
      {credential_target("google_tasks_user_profile"), profile},
      {credential_target("google_tasks_client_id"), kTestClientId},
      {credential_target("google_tasks_client_secret"), "GOCSPX-test-secret"},
  };
  std::ofstream(file) << entries.dump();
}

}  // namespace ardun::testing
