#pragma once
// The maker account as this process holds it: the user and in-memory session, the status
// the front end shows, and the generation that outdates the results of older attempts.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "common/json.hpp"
#include "common/locks.hpp"

namespace ardun {

class App;

inline constexpr const char* kProductAccountChangedEvent = "ardun://product-account-changed";

struct ProductUser {
  std::string user_id;
  std::string identity_provider;
  std::string google_sub;
  std::optional<std::string> email;
  bool email_verified = false;
};

struct ProductIdentityState {
  PoisonMutex lock;  // the state lock; guards every member below
  std::optional<ProductUser> user;
  std::optional<std::string> session_id;
  std::optional<std::string> access_token;
  std::optional<std::string> access_expires_at;
  std::optional<std::string> refresh_expires_at;
  std::optional<std::string> state;  // absent reads as "not_connected"
  std::optional<std::string> error_code;
  std::optional<std::string> request_id;
  bool requires_reauthentication = false;
  std::optional<std::string> logout_scope;
  std::optional<std::chrono::steady_clock::time_point> last_attempt_at;
  std::optional<std::chrono::steady_clock::time_point> next_retry_at;
  std::uint64_t generation = 0;
  bool signed_out = false;
};

// The status record for the front end, keys in their fixed order. Reads through a
// poisoned state lock; changes nothing.
OrderedJson snapshot_product_account_status(App& app, ProductIdentityState& state);

// Sends the current status to every web view and returns it; a failed send is ignored.
OrderedJson emit_product_account_changed(App& app, ProductIdentityState& state);

// The maker side of a Google account switch: forget the session, user and status details,
// clear both flags, raise the generation, then announce the new status.
void reset_product_identity(App& app, ProductIdentityState& state);

}  // namespace ardun
