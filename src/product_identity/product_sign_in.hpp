#pragma once
// The Google sign-in's hand-off to the maker account: a challenge asked for before the
// browser opens, and the maker sign-in once the Google account is stored. The maker
// account code replaces the default hand-off by managing its own `ProductSignInHandoff`.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace ardun {

class App;

inline constexpr std::string_view kGoogleIdentityRequiredCode = "GOOGLE_IDENTITY_REQUIRED";
inline constexpr std::string_view kServiceNotConfiguredCode = "SERVICE_NOT_CONFIGURED";

// Issued by the maker's service; its nonce goes into the Google authorisation request.
struct ProductAuthChallenge {
  std::string challenge_id;
  std::string nonce;
  std::chrono::system_clock::time_point expires_at;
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

// The hand-off while no maker service client exists: no challenge is ever issued, so the
// sign-in records "GOOGLE_IDENTITY_REQUIRED", or "SERVICE_NOT_CONFIGURED" when the
// service address does not resolve.
class UnconnectedProductSignIn : public ProductSignInHandoff {
 public:
  std::optional<ProductAuthChallenge> request_sign_in_challenge(App& app) override;
  void product_sign_in(App& app, const std::optional<ProductAuthChallenge>& challenge,
                       const std::optional<std::string>& id_token, std::string_view google_sub) override;
};

// The managed hand-off, or the unconnected default.
ProductSignInHandoff& product_sign_in_handoff(App& app);

}  // namespace ardun
