#pragma once
// Putting a maker session in place: checking and storing a session the service just
// issued, and the refresh that answers a usable access token. A refresh token whose fate
// at the service is in doubt stays quarantined and is never sent again.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "product_identity/product_identity_state.hpp"

namespace ardun {

class App;

// Where a session is kept: the signed-out marker, the service address, the Google subject.
struct ProductStoreKey {
  std::filesystem::path marker;
  std::string address;
  std::string google_sub;
};

// Checks the session, then under the state lock (unless the generation moved on) stores
// it and puts it in memory. Sends no event.
ProductStatus validate_and_store_session(App& app, ProductIdentityState& state, std::uint64_t generation,
                                         const ProductStoreKey& key, const ProductUser& user,
                                         const ProductSession& session, const std::string& request_id);

// The access token in memory while it has more than 30 s left, else a new one for the
// stored refresh token. The caller holds `operation_lock`.
ProductResult<std::string> refresh_product_session(App& app, ProductIdentityState& state, std::uint64_t generation,
                                                   std::string_view address, std::string_view google_sub);

// One POST of the refresh token, without a bearer.
ProductResult<ProductApiReply> request_session_refresh(App& app, std::string_view address,
                                                       const std::string& refresh_token);

// Now plus 30 s is earlier than the expiry.
bool access_token_usable(App& app, const ProductTime& access_expires_at);

}  // namespace ardun
