#pragma once
// The thin layer over the system's secret store: entry handles, the stored form (the text
// as UTF-16LE bytes), read, write, verified write and delete, and the process-wide mutex
// that makes sequences on the Google account entries atomic. Nothing here ever falls back
// to a plain file, and no error text carries a stored value.
#include <optional>
#include <string>
#include <string_view>

#include "common/locks.hpp"
#include "common/result.hpp"
#include "platform/platform.hpp"

namespace ardun {

inline constexpr std::string_view kCredentialService = "Pellumo";

inline constexpr std::string_view kCredentialStorageUnavailableText =
    "无法访问系统安全凭据存储；未使用明文文件保存凭据，请稍后重试。";
inline constexpr std::string_view kCredentialVerifyFailedText =
    "Windows 凭据保存校验失败；未使用明文文件保存凭据。";

// User names of the entries.
inline constexpr std::string_view kRefreshTokenEntryPrefix = "google_tasks_refresh_v1_";  // + account key
inline constexpr std::string_view kActiveVerifiedSubEntry = "google_tasks_active_verified_sub";
inline constexpr std::string_view kUserProfileEntry = "google_tasks_user_profile";
inline constexpr std::string_view kLegacyRefreshTokenEntry = "google_tasks_refresh_token";
inline constexpr std::string_view kClientIdEntry = "google_tasks_client_id";
inline constexpr std::string_view kClientSecretEntry = "google_tasks_client_secret";
inline constexpr std::string_view kProxyConfigEntry = "google_tasks_proxy_config";

// Limits checked before any call into the store (UTF-8 bytes; the text in UTF-16 units).
inline constexpr std::size_t kCredentialUserNameLimit = 513;
inline constexpr std::size_t kCredentialTargetLimit = 32767;
inline constexpr std::size_t kCredentialAliasLimit = 256;
inline constexpr std::size_t kCredentialCommentLimit = 256;
inline constexpr std::size_t kCredentialBlobLimit = 2560;

Error credential_storage_error();

struct CredentialEntry {
  std::string user_name;
  std::string target_name;  // user name + "." + service
  std::string target_alias;
  std::string comment;
};

// Builds the handle for a user name under the service; touches nothing in the store.
Result<CredentialEntry> open_credential_entry(std::string_view user_name);

// The stored text, or none when nothing is stored. A blob that is not UTF-16 text fails.
Result<std::optional<std::string>> read_credential(platform::CredentialBackend* store, const CredentialEntry& entry);
Status write_credential(platform::CredentialBackend* store, const CredentialEntry& entry, std::string_view text);
// Writes, reads back and compares; a differing read-back stays stored (nothing rolls back).
Status write_credential_verified(platform::CredentialBackend* store, const CredentialEntry& entry,
                                 std::string_view text);
Status delete_credential(platform::CredentialBackend* store, const CredentialEntry& entry);
// The same write, but failures come back in the store's own words.
Status write_credential_plain(platform::CredentialBackend* store, const CredentialEntry& entry,
                              std::string_view text);

// The process-wide credential-store mutex (guards no data).
PoisonMutex& credential_store_mutex();
// Takes it; a poisoned mutex answers the storage error text.
Result<LockGuard> lock_credential_store();

}  // namespace ardun
