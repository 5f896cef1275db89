#pragma once
// The maker session across runs: the refresh half in the credential store, one entry per
// service address and Google account, and the marker file of a local sign-out. No state
// of its own and no lock: the maker operations that change the entry never overlap.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"
#include "product_identity/product_api.hpp"

namespace ardun {

class App;

struct ProductUser {
  std::string user_id;
  std::string identity_provider;
  std::string google_sub;
  std::optional<std::string> email;
  bool email_verified = false;
  bool operator==(const ProductUser&) const = default;
};

struct ProductSession {
  std::string session_id;
  std::string access_token;
  std::string access_expires_at;
  std::string refresh_token;
  std::string refresh_expires_at;
};

struct StoredRefresh {
  ProductUser user;
  std::string session_id;
  std::string refresh_token;
  std::string refresh_expires_at;
  bool quarantined = false;
};

inline constexpr std::string_view kProductSessionEntryPrefix = "product_refresh_v1_";
inline constexpr std::string_view kSignedOutMarkerFolder = "product-auth-state";
inline constexpr std::string_view kSignedOutMarkerText = "local sign-out; contains no credentials\n";

// Strict readers: a member twice, a missing required one or a wrong type fails; unknown
// members are ignored. The failure text is the reader's; callers use their own codes.
Result<ProductUser> read_product_user(const Json& value);
Result<ProductSession> read_product_session(const Json& value);
Result<StoredRefresh> read_stored_refresh(std::string_view text);

// Members in their fixed order; "email" null when there is none.
OrderedJson product_user_json(const ProductUser& user);
// The stored text: compact, members in their fixed order.
std::string stored_refresh_text(const StoredRefresh& record);

// Whether the maker user is this Google account's: "RESPONSE_INVALID" otherwise.
Status check_product_user_identity(const ProductUser& user, std::string_view google_sub);

// "product_refresh_v1_" + hex SHA-256 of address, NUL, subject.
std::string product_session_entry_name(std::string_view address, std::string_view google_sub);

ProductResult<std::filesystem::path> signed_out_marker_path(App& app, std::string_view address,
                                                            std::string_view google_sub);

// Writes and reads back; anything but the same bytes is "SECURE_STORAGE_UNAVAILABLE".
ProductStatus save_stored_refresh(App& app, std::string_view address, std::string_view google_sub,
                                  const StoredRefresh& record);
// None when the marker exists (the entry is then not read) or nothing is stored.
ProductResult<std::optional<StoredRefresh>> load_stored_refresh(App& app, const std::filesystem::path& marker,
                                                                std::string_view address,
                                                                std::string_view google_sub);
// An absent entry counts as deleted. The marker is not touched.
ProductStatus delete_stored_product_session(App& app, std::string_view address, std::string_view google_sub);
ProductStatus mark_product_signed_out(App& app, std::string_view address, std::string_view google_sub);

}  // namespace ardun
