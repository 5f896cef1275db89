/*
 * Keeps one refresh record per service address and Google subject in the platform's credential
 * store, and a signed-out marker file beside the app's data. Both are named by the same hash, so
 * the marker and the entry for one account always belong together. Records travel as JSON text:
 * the writers build it with fixed keys, and the record descriptions read it back into the same
 * fields. Loading looks at the marker first, so a signed-out account yields no session even if its
 * entry still exists. Storage trouble is reported as an error, distinct from the empty result that
 * means no session.
 */
#include "product_identity/product_session_store.hpp"

#include <fstream>
#include <system_error>

#include "common/crypto.hpp"
#include "common/json_reader.hpp"
#include "common/text.hpp"
#include "common/utf16.hpp"
#include "google_tasks/credential_store.hpp"
#include "core/app.hpp"

namespace ardun {

namespace {

// Built on first use and then shared. Being a function-local static, it is ready whenever
// stored_record needs it, whatever the initialisation order of other files.
const json::Record<ProductUser>& user_record() {
  static const json::Record<ProductUser> r{"ProductUser",
                                           {
                                               json::required_text("user_id", &ProductUser::user_id),
                                               json::required_text("identity_provider", &ProductUser::identity_provider),
                                               json::required_text("google_sub", &ProductUser::google_sub),
                                               json::optional_text("email", &ProductUser::email),
                                               json::required_bool("email_verified", &ProductUser::email_verified),
                                           }};
  return r;
}

const json::Record<ProductSession>& session_record() {
  static const json::Record<ProductSession> r{
      "ProductSession",
      {
          json::required_text("session_id", &ProductSession::session_id),
          json::required_text("access_token", &ProductSession::access_token),
          json::required_text("access_expires_at", &ProductSession::access_expires_at),
          json::required_text("refresh_token", &ProductSession::refresh_token),
          json::required_text("refresh_expires_at", &ProductSession::refresh_expires_at),
      }};
  return r;
}

// The keys must match those written by stored_refresh_text; a change on one side alone makes
// stored sessions unreadable.
const json::Record<StoredRefresh>& stored_record() {
  static const json::Record<StoredRefresh> r{
      "StoredRefresh",
      {
          json::required("user", &StoredRefresh::user, json::record(user_record())),
          json::required_text("session_id", &StoredRefresh::session_id),
          json::required_text("refresh_token", &StoredRefresh::refresh_token),
          json::required_text("refresh_expires_at", &StoredRefresh::refresh_expires_at),
          json::required_bool("quarantined", &StoredRefresh::quarantined),
      }};
  return r;
}

ProductApiError storage_unavailable() { return ProductApiError::local("SECURE_STORAGE_UNAVAILABLE"); }

bool blank(std::string_view s) { return trim_unicode_white_space(s).empty(); }

}  // namespace

Result<ProductUser> read_product_user(const Json& value) { return json::read_value(value, user_record()); }
Result<ProductSession> read_product_session(const Json& value) { return json::read_value(value, session_record()); }
Result<StoredRefresh> read_stored_refresh(std::string_view text) { return json::read_text(text, stored_record()); }

// A missing email is written as null and not left out, so the record has the same keys for every
// user.
OrderedJson product_user_json(const ProductUser& user) {
  OrderedJson j = OrderedJson::object();
  j["user_id"] = user.user_id;
  j["identity_provider"] = user.identity_provider;
  j["google_sub"] = user.google_sub;
  j["email"] = user.email ? OrderedJson(*user.email) : OrderedJson(nullptr);
  j["email_verified"] = user.email_verified;
  return j;
}

// The text contains the refresh token in the clear, so the caller has to wipe it after use.
std::string stored_refresh_text(const StoredRefresh& record) {
  OrderedJson j = OrderedJson::object();
  j["user"] = product_user_json(record.user);
  j["session_id"] = record.session_id;
  j["refresh_token"] = record.refresh_token;
  j["refresh_expires_at"] = record.refresh_expires_at;
  j["quarantined"] = record.quarantined;
  return to_json_text(j);
}

// The user must be a Google user with exactly the expected subject. The separate test for an empty
// subject keeps two empty values from counting as a match. An absent email is fine, but a blank
// one is not.
Status check_product_user_identity(const ProductUser& user, std::string_view google_sub) {
  const bool ok = !blank(user.user_id) && user.identity_provider == "google" && !user.google_sub.empty() &&
                  user.google_sub == google_sub && (!user.email || !blank(*user.email));
  if (!ok) return err("RESPONSE_INVALID");
  return {};
}

std::string product_session_entry_name(std::string_view address, std::string_view google_sub) {
  std::string input(address);
  // The zero byte marks where the address ends. Without it, "ab" with "c" and "a" with "bc" would
  // hash the same input and share an entry.
  input.push_back('\0');
  input.append(google_sub);
  // The hash gives a name of fixed length in plain hex digits, which also works as a file name,
  // and keeps the address and subject out of it.
  return std::string(kProductSessionEntryPrefix) + sha256_hex(input);
}

// Only works out the path; the folder and file are created by mark_product_signed_out.
ProductResult<std::filesystem::path> signed_out_marker_path(App& app, std::string_view address,
                                                            std::string_view google_sub) {
  auto folder = resolve_app_data_folder(app);
  if (!folder.ok()) return storage_unavailable();
  return *folder / std::string(kSignedOutMarkerFolder) / (product_session_entry_name(address, google_sub) + ".signed-out");
}

// Counts as saved only when reading the entry back gives the identical text. An error therefore
// does not prove that the old entry is still there: a write may have happened and come back
// different.
ProductStatus save_stored_refresh(App& app, std::string_view address, std::string_view google_sub,
                                  const StoredRefresh& record) {
  auto entry = open_credential_entry(product_session_entry_name(address, google_sub));
  if (!entry.ok()) return storage_unavailable();
  std::string text = stored_refresh_text(record);
  platform::CredentialBackend* store = app.platform().credentials;
  const bool written = write_credential(store, *entry, text).ok();
  bool same = false;
  if (written) {
    auto back = read_credential(store, *entry);
    same = back.ok() && back->has_value() && **back == text;
    // The copy read back holds the refresh token too, so it is wiped whether or not it matched.
    if (back.ok() && back->has_value()) wipe(**back);
  }
  wipe(text);
  if (!same) return storage_unavailable();
  return ProductOk{};
}

ProductResult<std::optional<StoredRefresh>> load_stored_refresh(App& app, const std::filesystem::path& marker,
                                                                std::string_view address,
                                                                std::string_view google_sub) {
  std::error_code ec;
  auto st = std::filesystem::status(marker, ec);
  // The marker's existence alone decides; its contents are not read.
  if (!ec && std::filesystem::exists(st)) return std::optional<StoredRefresh>();
  auto entry = open_credential_entry(product_session_entry_name(address, google_sub));
  if (!entry.ok()) return storage_unavailable();
  auto text = read_credential(app.platform().credentials, *entry);
  if (!text.ok()) return storage_unavailable();
  // No entry is a normal state, unlike a store that cannot be read, which returned an error above.
  if (!text->has_value()) return std::optional<StoredRefresh>();
  auto record = read_stored_refresh(**text);
  // The raw text is wiped before the parse result is looked at, so a malformed record does not
  // leave the token behind either.
  wipe(**text);
  if (!record.ok()) return ProductApiError::local("RESPONSE_INVALID");
  return std::optional<StoredRefresh>(std::move(*record));
}

// Removes the credential entry only; a signed-out marker, if there is one, stays and goes on
// blocking loads.
ProductStatus delete_stored_product_session(App& app, std::string_view address, std::string_view google_sub) {
  auto entry = open_credential_entry(product_session_entry_name(address, google_sub));
  if (!entry.ok()) return storage_unavailable();
  if (!delete_credential(app.platform().credentials, *entry).ok()) return storage_unavailable();
  return ProductOk{};
}

// Signing out twice is harmless: an existing folder is not an error, and the file is simply
// rewritten.
ProductStatus mark_product_signed_out(App& app, std::string_view address, std::string_view google_sub) {
  auto path = signed_out_marker_path(app, address, google_sub);
  if (!path.ok()) return std::move(path).error();
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) return storage_unavailable();
  std::ofstream out(*path, std::ios::binary | std::ios::trunc);
  out << kSignedOutMarkerText;
  // Closing flushes the buffered text, so a full disk may show up only here; the stream has to be
  // tested afterwards.
  out.close();
  if (!out) return storage_unavailable();
  return ProductOk{};
}

}  // namespace ardun
