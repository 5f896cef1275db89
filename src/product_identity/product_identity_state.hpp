#pragma once
// The maker account as this process holds it: the user and in-memory session, the status
// the front end shows, and the generation that outdates the results of older attempts.
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/locks.hpp"
#include "product_identity/product_api.hpp"
#include "product_identity/product_session_store.hpp"

namespace ardun {

class App;

inline constexpr const char* kProductAccountChangedEvent = "ardun://product-account-changed";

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

  // Start-up activity keys reported in this run; the account switch keeps them.
  PoisonMutex reported_startup_keys_lock;
  std::set<std::string> reported_startup_keys;
  // Held for a whole sign-in, sign-out or start-up restore, network calls included.
  PoisonMutex operation_lock;
};

// The status record for the front end, keys in their fixed order. Reads through a
// poisoned state lock; changes nothing.
OrderedJson snapshot_product_account_status(App& app, ProductIdentityState& state);

// Sends the current status to every web view and returns it; a failed send is ignored.
OrderedJson emit_product_account_changed(App& app, ProductIdentityState& state);

// "loading", error code and logout scope cleared; answers the generation that later
// results of this attempt must still match. Fails only on a poisoned state lock.
Result<std::uint64_t> set_product_status_loading(App& app, ProductIdentityState& state);

// Records a failed attempt unless the generation moved on (then nothing changes and no
// event goes out). `uncertain`: the stored session is in doubt, so a new sign-in is due.
Status apply_product_failure_status(App& app, ProductIdentityState& state, std::uint64_t generation,
                                    const ProductApiError& error, bool uncertain);

// The account is verified; "ACCOUNT_CONTEXT_CHANGED" when the generation moved on or the
// held user is not this Google account's.
ProductStatus apply_product_verified_status(App& app, ProductIdentityState& state, std::uint64_t generation,
                                            std::string_view google_sub);

// Whether the session of that generation and user is still the one held. Reads through a
// poisoned state lock.
bool is_session_current(ProductIdentityState& state, std::uint64_t generation, std::string_view user_id,
                        std::string_view google_sub);

// The maker side of a Google account switch: forget the session, user and status details,
// clear both flags, raise the generation, then announce the new status.
void reset_product_identity(App& app, ProductIdentityState& state);

}  // namespace ardun
