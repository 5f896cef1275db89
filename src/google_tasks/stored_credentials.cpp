#include "google_tasks/stored_credentials.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>

#include "common/crypto.hpp"
#include "common/json.hpp"
#include "common/text.hpp"
#include "common/utf16.hpp"
#include "core/app.hpp"

namespace ardun {

namespace {

Error text_error(std::string_view text) { return err(std::string(text)); }

bool is_blank(std::string_view text) { return trim_unicode_white_space(text).empty(); }

// Strict JSON: white space around one value, nothing after it, and no member named twice
// in the outermost object (deeper objects keep their last member, like any JSON value).
std::optional<Json> parse_strict(std::string_view text) {
  std::set<std::string> seen;
  bool duplicate = false;
  Json::parser_callback_t on_event = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::key && depth == 1 && !seen.insert(parsed.get<std::string>()).second)
      duplicate = true;
    return true;
  };
  Json doc = Json::parse(text.begin(), text.end(), on_event, /*allow_exceptions=*/false);
  if (doc.is_discarded() || duplicate) return std::nullopt;
  return doc;
}

bool read_optional_text(const Json& v, std::optional<std::string>& out) {
  if (v.is_null()) return true;
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

struct LegacyAuthState {
  std::optional<std::string> refresh_token;
  std::optional<Json> profile;
};

std::optional<LegacyAuthState> parse_legacy_auth_state(std::string_view bytes) {
  auto doc = parse_strict(bytes);
  if (!doc) return std::nullopt;
  LegacyAuthState state;
  const Json* token = nullptr;
  const Json* profile = nullptr;
  if (doc->is_object()) {
    if (auto it = doc->find("refresh_token"); it != doc->end()) token = &*it;
    if (auto it = doc->find("profile"); it != doc->end()) profile = &*it;
  } else if (doc->is_array() && doc->size() == 2) {
    token = &(*doc)[0];
    profile = &(*doc)[1];
  } else {
    return std::nullopt;
  }
  if (token && !read_optional_text(*token, state.refresh_token)) return std::nullopt;
  if (profile && !profile->is_null()) state.profile = *profile;
  return state;
}

enum class FileRead { ok, missing, failed };

FileRead read_whole_file(const std::filesystem::path& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? FileRead::missing : FileRead::failed;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      wipe(out);
      return FileRead::failed;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return FileRead::ok;
}

struct AccountEntries {
  CredentialEntry legacy_token;
  CredentialEntry profile;
};

Result<AccountEntries> open_migration_entries() {
  ARDUN_ASSIGN(auto legacy, open_credential_entry(kLegacyRefreshTokenEntry));
  ARDUN_ASSIGN(auto profile, open_credential_entry(kUserProfileEntry));
  return AccountEntries{std::move(legacy), std::move(profile)};
}

// Opens the two entries and migrates; the caller holds the credential-store mutex.
Result<AccountEntries> begin_sequence(platform::CredentialBackend* store, const std::filesystem::path& legacy_path) {
  ARDUN_ASSIGN(auto entries, open_migration_entries());
  ARDUN_TRY(migrate_legacy_auth_state(store, legacy_path, entries.legacy_token, entries.profile));
  return entries;
}

Result<std::optional<std::string>> read_stored_profile_text(App& app) {
  ARDUN_ASSIGN(auto path, legacy_auth_state_path(app));
  ARDUN_ASSIGN(auto guard, lock_credential_store());
  auto* store = app.platform().credentials;
  ARDUN_ASSIGN(auto entries, begin_sequence(store, path));
  return read_credential(store, entries.profile);
}

}  // namespace

std::string stored_profile_json(const StoredUserProfile& p) {
  OrderedJson j = OrderedJson::object();
  j["sub"] = json_or_null<OrderedJson>(p.sub);
  j["name"] = json_or_null<OrderedJson>(p.name);
  j["email"] = json_or_null<OrderedJson>(p.email);
  j["picture"] = json_or_null<OrderedJson>(p.picture);
  return to_json_text(j);
}

std::optional<StoredUserProfile> parse_stored_profile(std::string_view text) {
  auto doc = parse_strict(text);
  if (!doc) return std::nullopt;
  StoredUserProfile p;
  std::optional<std::string>* fields[] = {&p.sub, &p.name, &p.email, &p.picture};
  const char* names[] = {"sub", "name", "email", "picture"};
  if (doc->is_object()) {
    for (int i = 0; i < 4; ++i)
      if (auto it = doc->find(names[i]); it != doc->end() && !read_optional_text(*it, *fields[i])) return std::nullopt;
  } else if (doc->is_array() && doc->size() == 4) {
    for (std::size_t i = 0; i < 4; ++i)
      if (!read_optional_text((*doc)[i], *fields[i])) return std::nullopt;
  } else {
    return std::nullopt;
  }
  return p;
}

Result<std::filesystem::path> legacy_auth_state_path(App& app) {
  ARDUN_ASSIGN(auto folder, resolve_app_data_folder(app));
  return folder / std::string(kLegacyAuthStateFileName);
}

Result<CredentialEntry> refresh_token_entry_for_sub(std::string_view sub) {
  if (is_blank(sub)) return text_error(kGoogleIdentityInvalidText);
  return open_credential_entry(std::string(kRefreshTokenEntryPrefix) + sha256_hex(sub));
}

Status remove_legacy_auth_file(const std::filesystem::path& legacy_path) {
  if (::unlink(legacy_path.c_str()) != 0 && errno != ENOENT) return text_error(kLegacyFileUndeletableText);
  return {};
}

Status migrate_legacy_auth_state(platform::CredentialBackend* store, const std::filesystem::path& legacy_path,
                                 const CredentialEntry& legacy_token_entry, const CredentialEntry& profile_entry) {
  std::string bytes;
  switch (read_whole_file(legacy_path, bytes)) {
    case FileRead::missing: return {};
    case FileRead::failed: return text_error(kLegacyFileUnreadableText);
    case FileRead::ok: break;
  }
  auto legacy = parse_legacy_auth_state(bytes);
  wipe(bytes);
  if (!legacy) return text_error(kLegacyFileCorruptText);

  if (legacy->refresh_token && !is_blank(*legacy->refresh_token)) {
    ARDUN_ASSIGN(auto stored, read_credential(store, legacy_token_entry));
    if (!stored || is_blank(*stored)) ARDUN_TRY(write_credential_verified(store, legacy_token_entry, *legacy->refresh_token));
    if (stored) wipe(*stored);
  }
  if (legacy->profile) {
    ARDUN_ASSIGN(auto stored, read_credential(store, profile_entry));
    if (!stored) ARDUN_TRY(write_credential_verified(store, profile_entry, to_json_text(*legacy->profile)));
  }
  if (legacy->refresh_token) wipe(*legacy->refresh_token);
  return remove_legacy_auth_file(legacy_path);
}

Result<std::optional<std::string>> load_refresh_token(platform::CredentialBackend* store,
                                                      const std::filesystem::path& legacy_path) {
  ARDUN_ASSIGN(auto guard, lock_credential_store());
  ARDUN_ASSIGN(auto entries, begin_sequence(store, legacy_path));
  ARDUN_ASSIGN(auto active_entry, open_credential_entry(kActiveVerifiedSubEntry));
  ARDUN_ASSIGN(auto active, read_credential(store, active_entry));
  if (active) {
    // The active account's own entry decides; the older single token is not consulted.
    ARDUN_ASSIGN(auto account_entry, refresh_token_entry_for_sub(*active));
    return read_credential(store, account_entry);
  }
  ARDUN_ASSIGN(auto single, read_credential(store, entries.legacy_token));
  if (single && is_blank(*single)) return std::optional<std::string>();
  return single;
}

Result<std::string> require_refresh_token(App& app) {
  ARDUN_ASSIGN(auto path, legacy_auth_state_path(app));
  ARDUN_ASSIGN(auto token, load_refresh_token(app.platform().credentials, path));
  if (!token) return text_error(kNoRefreshTokenText);
  return std::move(*token);
}

Status store_account_credentials(platform::CredentialBackend* store, const std::filesystem::path& legacy_path,
                                 std::string_view sub, std::string_view refresh_token) {
  ARDUN_ASSIGN(auto guard, lock_credential_store());
  ARDUN_ASSIGN(auto entries, begin_sequence(store, legacy_path));
  // The token first: the active account never names an account without its token.
  ARDUN_ASSIGN(auto account_entry, refresh_token_entry_for_sub(sub));
  ARDUN_TRY(write_credential_verified(store, account_entry, refresh_token));
  ARDUN_ASSIGN(auto active_entry, open_credential_entry(kActiveVerifiedSubEntry));
  ARDUN_TRY(write_credential_verified(store, active_entry, sub));
  return delete_credential(store, entries.legacy_token);
}

Status save_stored_profile(App& app, const StoredUserProfile& profile) {
  ARDUN_ASSIGN(auto path, legacy_auth_state_path(app));
  std::string json = stored_profile_json(profile);
  ARDUN_ASSIGN(auto guard, lock_credential_store());
  auto* store = app.platform().credentials;
  ARDUN_ASSIGN(auto entries, begin_sequence(store, path));
  return write_credential_verified(store, entries.profile, json);
}

namespace {

// Most commands look up the account, and the stored text rarely changes: the same text
// gives the same profile, so the last one read is kept. Never destroyed, so a thread
// still looking up at exit finds it whole.
struct ParsedProfile {
  std::mutex m;
  std::optional<std::string> text;
  std::optional<StoredUserProfile> profile;
};

std::optional<StoredUserProfile> parse_stored_profile_again(const std::string& text) {
  static auto* last = new ParsedProfile;
  {
    std::lock_guard l(last->m);
    if (last->text == text) return last->profile;
  }
  auto parsed = parse_stored_profile(text);
  std::lock_guard l(last->m);
  last->text = text;
  last->profile = parsed;
  return parsed;
}

}  // namespace

std::optional<StoredUserProfile> load_stored_profile(App& app) {
  auto text = read_stored_profile_text(app);  // the mutex is released again here
  if (!text.ok() || !text->has_value()) return std::nullopt;
  return parse_stored_profile_again(**text);
}

std::optional<std::string> current_verified_sub(App& app) {
  auto profile = load_stored_profile(app);
  if (!profile || !profile->sub || profile->sub->empty()) return std::nullopt;
  return profile->sub;
}

}  // namespace ardun
