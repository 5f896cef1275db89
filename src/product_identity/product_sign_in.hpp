#pragma once
// The maker sign-in inside the Google sign-in: a challenge asked for before the browser
// opens (its nonce goes into Google's authorisation request), and the exchange of Google's
// ID token for a maker session once the Google account is stored. Every outcome reaches
// the front end only through the maker status; the Google sign-in never depends on it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "product_identity/product_identity_state.hpp"

namespace ardun {

class App;

inline constexpr std::string_view kGoogleIdentityRequiredCode = "GOOGLE_IDENTITY_REQUIRED";
inline constexpr std::string_view kServiceNotConfiguredCode = "SERVICE_NOT_CONFIGURED";

// Issued by the maker's service; its nonce goes into the Google authorisation request.
struct ProductAuthChallenge {
  std::string challenge_id;
  std::string nonce;
  std::string expires_at;  // as the service sent it
};

class ProductSignInHandoff {
 public:
  virtual ~ProductSignInHandoff() = default;
  // None for every failure; nothing is reported.
  virtual std::optional<ProductAuthChallenge> request_sign_in_challenge(App& app) = 0;
  // Reports through the maker account's own state and events; never fails its caller.
  virtual void product_sign_in(App& app, const std::optional<ProductAuthChallenge>& challenge,
                               const std::optional<std::string>& id_token, std::string_view google_sub) = 0;
};

// The hand-off to the maker's product service.
class ProductServiceSignIn : public ProductSignInHandoff {
 public:
  std::optional<ProductAuthChallenge> request_sign_in_challenge(App& app) override;
  void product_sign_in(App& app, const std::optional<ProductAuthChallenge>& challenge,
                       const std::optional<std::string>& id_token, std::string_view google_sub) override;
};

// The managed hand-off; the product-service one when none is managed.
ProductSignInHandoff& product_sign_in_handoff(App& app);

// Stores a session the exchange delivered, then removes the marker of an earlier local
// sign-out.
ProductStatus store_signed_in_session(App& app, ProductIdentityState& state, std::uint64_t generation,
                                      const std::string& address, const ProductUser& user,
                                      const ProductSession& session, const std::string& request_id);

}  // namespace ardun
