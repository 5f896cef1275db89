#include "google_tasks/credential_store.hpp"

#include "common/utf16.hpp"
#include "core/app.hpp"

namespace ardun {

namespace {

// Names the writing component; no reader looks at it.
std::string credential_comment() { return std::string("Ardun credential store ") + kAppVersion; }

std::string limit_text(std::string_view name, std::size_t limit) {
  return "Attribute '" + std::string(name) + "' is longer than platform limit of " + std::to_string(limit) +
         " chars";
}

// The store's own description of the first limit the entry breaks, if any.
std::optional<std::string> entry_limit_violation(const CredentialEntry& e) {
  if (e.user_name.size() > kCredentialUserNameLimit) return limit_text("user", kCredentialUserNameLimit);
  if (e.target_name.empty()) return std::string("Attribute target is invalid: cannot be empty");
  if (e.target_name.size() > kCredentialTargetLimit) return limit_text("target", kCredentialTargetLimit);
  if (e.target_alias.size() > kCredentialAliasLimit) return limit_text("target alias", kCredentialAliasLimit);
  if (e.comment.size() > kCredentialCommentLimit) return limit_text("comment", kCredentialCommentLimit);
  return std::nullopt;
}

// The blob for a text, or the store's description of why it cannot be stored. Checked on
// the code-unit count before anything is encoded.
Result<std::string> encode_text(std::string_view text) {
  auto units = utf16_code_units(text);
  if (!units) return err("Attribute password is invalid: not valid UTF-8");
  if (*units * 2 > kCredentialBlobLimit) return err(limit_text("password encoded as UTF-16", kCredentialBlobLimit));
  return *utf8_to_utf16le(text);
}

// One store write; failures in the store's own words.
Status store_text(platform::CredentialBackend* store, const CredentialEntry& entry, std::string_view text) {
  if (auto v = entry_limit_violation(entry)) return err(*v);
  ARDUN_ASSIGN(std::string blob, encode_text(text));
  if (!store) {
    wipe(blob);
    return platform::credential_unavailable_error("no secret store on this system");
  }
  platform::CredentialRecord record{entry.target_name, entry.user_name, entry.comment, std::move(blob)};
  Status written = store->write_blob(record);
  wipe(record.blob);
  return written;
}

}  // namespace

Error credential_storage_error() { return err(std::string(kCredentialStorageUnavailableText)); }

Result<CredentialEntry> open_credential_entry(std::string_view user_name) {
  CredentialEntry e{std::string(user_name), std::string(user_name) + "." + std::string(kCredentialService), "",
                    credential_comment()};
  if (entry_limit_violation(e)) return credential_storage_error();
  return e;
}

Result<std::optional<std::string>> read_credential(platform::CredentialBackend* store, const CredentialEntry& entry) {
  if (entry_limit_violation(entry) || !store) return credential_storage_error();
  auto read = store->read_blob(entry.target_name);
  if (!read.ok()) return credential_storage_error();
  if (!read->has_value()) return std::optional<std::string>();
  std::string& blob = **read;
  auto text = utf16le_to_utf8(blob);
  wipe(blob);
  if (!text) return credential_storage_error();
  return std::optional<std::string>(std::move(*text));
}

Status write_credential(platform::CredentialBackend* store, const CredentialEntry& entry, std::string_view text) {
  if (!store_text(store, entry, text).ok()) return credential_storage_error();
  return {};
}

Status write_credential_verified(platform::CredentialBackend* store, const CredentialEntry& entry,
                                 std::string_view text) {
  ARDUN_TRY(write_credential(store, entry, text));
  ARDUN_ASSIGN(auto back, read_credential(store, entry));
  bool same = back && *back == text;
  if (back) wipe(*back);
  if (!same) return err(std::string(kCredentialVerifyFailedText));
  return {};
}

Status delete_credential(platform::CredentialBackend* store, const CredentialEntry& entry) {
  if (entry_limit_violation(entry) || !store) return credential_storage_error();
  if (!store->delete_blob(entry.target_name).ok()) return credential_storage_error();
  return {};
}

Status write_credential_plain(platform::CredentialBackend* store, const CredentialEntry& entry,
                              std::string_view text) {
  return store_text(store, entry, text);
}

PoisonMutex& credential_store_mutex() {
  static PoisonMutex mutex;
  return mutex;
}

Result<LockGuard> lock_credential_store() {
  auto guard = credential_store_mutex().lock();
  if (!guard.ok()) return credential_storage_error();
  return guard;
}

}  // namespace ardun
