#include "google_tasks/oauth_client_config.hpp"

#include <cstdlib>
#include <optional>

#include "common/text.hpp"
#include "common/utf16.hpp"
#include "google_tasks/credential_store.hpp"
#include "core/app.hpp"

namespace ardun {

namespace {

struct ClientValueSource {
  const char* env_var;
  std::string_view entry;
  const std::string& builtin;
  std::string_view missing_text;
};

// An unset variable, one that is not UTF-8 and one that is blank all give none.
std::optional<std::string> from_environment(const char* name) {
  const char* raw = std::getenv(name);
  if (!raw) return std::nullopt;
  std::string_view value(raw);
  if (!is_valid_utf8(value)) return std::nullopt;
  std::string_view trimmed = trim_unicode_white_space(value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Any failure to open or read counts as nothing saved.
std::optional<std::string> from_store(App& app, std::string_view user_name) {
  auto entry = open_credential_entry(user_name);
  if (!entry.ok()) return std::nullopt;
  auto stored = read_credential(app.platform().credentials, *entry);
  if (!stored.ok() || !stored->has_value()) return std::nullopt;
  std::string& text = **stored;
  std::string trimmed(trim_unicode_white_space(text));
  wipe(text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

Result<std::string> resolve(App& app, const ClientValueSource& source) {
  if (auto v = from_environment(source.env_var)) return std::move(*v);
  if (auto v = from_store(app, source.entry)) return std::move(*v);
  std::string_view builtin = trim_unicode_white_space(source.builtin);
  if (!builtin.empty()) return std::string(builtin);
  return err(std::string(source.missing_text));
}

Status store_plain(App& app, std::string_view user_name, std::string_view value) {
  ARDUN_ASSIGN(auto entry, open_credential_entry(user_name));
  return write_credential_plain(app.platform().credentials, entry, value);
}

}  // namespace

Result<std::string> resolve_client_id(App& app) {
  return resolve(app, {kClientIdEnvVar, kClientIdEntry, app.config().builtin_client_id, kClientIdMissingText});
}

Result<std::string> resolve_client_secret(App& app) {
  return resolve(
      app, {kClientSecretEnvVar, kClientSecretEntry, app.config().builtin_client_secret, kClientSecretMissingText});
}

Status save_client_id(App& app, std::string_view entered) {
  std::string_view id = trim_unicode_white_space(entered);
  if (id.empty()) return err(std::string(kClientIdEmptyText));
  // Byte length and a case-sensitive end match: the suffix alone is accepted.
  if (id.size() < kClientIdSuffix.size() || !id.ends_with(kClientIdSuffix))
    return err(std::string(kClientIdMalformedText));
  return store_plain(app, kClientIdEntry, id);
}

Status save_client_secret(App& app, std::string_view entered) {
  std::string_view secret = trim_unicode_white_space(entered);
  if (secret.empty()) return err(std::string(kClientSecretEmptyText));
  return store_plain(app, kClientSecretEntry, secret);
}

}  // namespace ardun
