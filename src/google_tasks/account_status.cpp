#include "google_tasks/account_status.hpp"

#include <filesystem>
#include <utility>

#include "common/utf16.hpp"
#include "google_tasks/account_state.hpp"
#include "google_tasks/credential_store.hpp"
#include "google_tasks/oauth_client_config.hpp"
#include "google_tasks/stored_credentials.hpp"
#include "core/app.hpp"

namespace ardun {

namespace {

OrderedJson optional_text(const std::optional<std::string>& v) { return v ? OrderedJson(*v) : OrderedJson(nullptr); }

bool client_configured(App& app) {
  auto id = resolve_client_id(app);
  if (!id.ok()) return false;
  auto secret = resolve_client_secret(app);
  if (!secret.ok()) return false;
  wipe(*secret);
  return true;
}

// The first failure of a sequence whose later steps run regardless.
class FirstFailure {
 public:
  void note(Status s) {
    if (!s.ok() && !first_) first_ = std::move(s).take_error();
  }
  template <class T>
  void note_error(Result<T> r) {
    if (!r.ok() && !first_) first_ = std::move(r).take_error();
  }
  Status result() && {
    if (first_) return std::move(*first_);
    return {};
  }

 private:
  std::optional<Error> first_;
};

// The active account's token entry, then the active-account entry. A failed token
// deletion keeps the active entry, so a retry still finds that token. An active entry
// that cannot be read or holds a blank id is deleted anyway: left in place, it would make
// every later status fail until the next sign-in.
Status forget_active_account(platform::CredentialBackend* store) {
  ARDUN_ASSIGN(auto active_entry, open_credential_entry(kActiveVerifiedSubEntry));
  auto active = read_credential(store, active_entry);
  if (!active.ok()) {
    (void)delete_credential(store, active_entry);
    return std::move(active).take_error();
  }
  if (active->has_value()) {
    auto account_entry = refresh_token_entry_for_sub(**active);
    if (!account_entry.ok()) {
      (void)delete_credential(store, active_entry);
      return std::move(account_entry).take_error();
    }
    ARDUN_TRY(delete_credential(store, *account_entry));
  }
  return delete_credential(store, active_entry);
}

// Every step runs whatever failed before it; the answer is the first failure in the
// order: active account, legacy file, single token entry, profile entry.
Status delete_signed_in_credentials(platform::CredentialBackend* store, const std::filesystem::path& legacy_path) {
  auto guard = lock_credential_store();
  if (!guard.ok()) return std::move(guard).take_error();
  FirstFailure failure;
  failure.note(forget_active_account(store));
  auto token_entry = open_credential_entry(kLegacyRefreshTokenEntry);
  auto profile_entry = open_credential_entry(kUserProfileEntry);
  failure.note(remove_legacy_auth_file(legacy_path));
  if (token_entry.ok())
    failure.note(delete_credential(store, *token_entry));
  else
    failure.note_error(std::move(token_entry));
  if (profile_entry.ok())
    failure.note(delete_credential(store, *profile_entry));
  else
    failure.note_error(std::move(profile_entry));
  return std::move(failure).result();
}

}  // namespace

OrderedJson serialize_google_auth_status(const GoogleAuthStatus& s) {
  OrderedJson j = OrderedJson::object();
  j["configured"] = s.configured;
  j["signed_in"] = s.signed_in;
  j["user_hint"] = optional_text(s.user_hint);
  j["user_name"] = optional_text(s.user_name);
  j["user_email"] = optional_text(s.user_email);
  j["user_picture"] = optional_text(s.user_picture);
  j["google_data_sub"] = optional_text(s.google_data_sub);
  j["account_generation"] = s.account_generation;
  return j;
}

Result<GoogleAuthStatus> build_google_auth_status(App& app) {
  ARDUN_ASSIGN(auto legacy_path, legacy_auth_state_path(app));
  ARDUN_ASSIGN(auto token, load_refresh_token(app.platform().credentials, legacy_path));
  GoogleAuthStatus status;
  status.signed_in = token.has_value();
  if (token) wipe(*token);
  auto profile = load_stored_profile(app);
  status.configured = client_configured(app);
  if (profile) {
    status.user_hint = profile->email;
    status.user_email = profile->email;
    status.user_name = profile->name;
    status.user_picture = profile->picture;
    if (status.signed_in) status.google_data_sub = profile->sub;
  }
  status.account_generation = get_google_tasks_state(app).account_generation.load();
  return status;
}

Status sign_out_google_account(App& app, GoogleTasksState& state) {
  ARDUN_ASSIGN(auto access, lock_google_access(state));
  reset_product_identity_for_account_change(state, app);
  ARDUN_TRY(invalidate_cached_access_token(state));
  ARDUN_ASSIGN(auto legacy_path, legacy_auth_state_path(app));
  Status result = delete_signed_in_credentials(app.platform().credentials, legacy_path);
  if (auto status = build_google_auth_status(app); status.ok()) {
    if (auto* events = app.platform().events)
      (void)events->emit_all(kGoogleAccountChangedEvent, serialize_google_auth_status(*status));
  }
  return result;
}

}  // namespace ardun
