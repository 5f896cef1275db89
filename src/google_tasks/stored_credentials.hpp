#pragma once
// The Google account as it survives restarts: one refresh token per account, the active
// account, its profile, and the one-way migration of the two older layouts (the sign-in
// file and the single-token entry). Every sequence runs under the credential-store mutex
// and begins with the migration, so a migration that failed is tried again next time.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "google_tasks/credential_store.hpp"

namespace ardun {

class App;

inline constexpr std::string_view kLegacyAuthStateFileName = "google_auth_state.json";

inline constexpr std::string_view kGoogleIdentityInvalidText = "GOOGLE_IDENTITY_INVALID";
inline constexpr std::string_view kLegacyFileUnreadableText = "无法读取旧版登录文件，请检查文件权限后重试。";
inline constexpr std::string_view kLegacyFileCorruptText = "旧版登录文件损坏，请退出账号并重新登录。";
inline constexpr std::string_view kLegacyFileUndeletableText = "无法删除旧版登录文件，请检查文件权限后重试。";
inline constexpr std::string_view kNoRefreshTokenText = "未找到已保存的 Google refresh token，请重新登录。";

struct StoredUserProfile {
  std::optional<std::string> sub;
  std::optional<std::string> name;
  std::optional<std::string> email;
  std::optional<std::string> picture;
};

// Compact JSON, members sub, name, email, picture in this order, absent ones as null.
std::string stored_profile_json(const StoredUserProfile& profile);
// An object of any of the four members (each a text or null, at most once, others
// ignored) or an array of exactly four; none for anything else.
std::optional<StoredUserProfile> parse_stored_profile(std::string_view text);

// google_auth_state.json in the application data folder.
Result<std::filesystem::path> legacy_auth_state_path(App& app);

// The refresh-token entry of an account: the prefix and the SHA-256 of the id as hex.
// A blank id is "GOOGLE_IDENTITY_INVALID".
Result<CredentialEntry> refresh_token_entry_for_sub(std::string_view sub);

// Copies the legacy file into the single-token and profile entries (never replacing a
// stored value), then deletes it. Call with the credential-store mutex held.
Status migrate_legacy_auth_state(platform::CredentialBackend* store, const std::filesystem::path& legacy_path,
                                 const CredentialEntry& legacy_token_entry, const CredentialEntry& profile_entry);
// A missing file counts as removed.
Status remove_legacy_auth_file(const std::filesystem::path& legacy_path);

// The active account's refresh token (or, with no active account, the older single
// token when it is not blank); none when signed out.
Result<std::optional<std::string>> load_refresh_token(platform::CredentialBackend* store,
                                                      const std::filesystem::path& legacy_path);
// The same, with none answered as "no refresh token saved".
Result<std::string> require_refresh_token(App& app);

// Stores the token under the account's own entry, then makes the account the active one,
// then drops the older single token. What was written before a failure stays written.
Status store_account_credentials(platform::CredentialBackend* store, const std::filesystem::path& legacy_path,
                                 std::string_view sub, std::string_view refresh_token);

Status save_stored_profile(App& app, const StoredUserProfile& profile);
// Every failure reads as no profile.
std::optional<StoredUserProfile> load_stored_profile(App& app);
// The stored profile's sub when it is not empty; never fails.
std::optional<std::string> current_verified_sub(App& app);

}  // namespace ardun
