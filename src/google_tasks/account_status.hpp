#pragma once
// The one record the front end reads the Google connection from, and the sign-out that
// forgets the signed-in account on this computer (nothing is revoked at Google).
#include <cstdint>
#include <optional>
#include <string>

#include "common/json.hpp"
#include "common/result.hpp"

namespace ardun {

class App;
struct GoogleTasksState;

struct GoogleAuthStatus {
  bool configured = false;  // a client id and a client secret both resolve
  bool signed_in = false;   // a refresh token is stored
  std::optional<std::string> user_hint;
  std::optional<std::string> user_name;
  std::optional<std::string> user_email;
  std::optional<std::string> user_picture;
  std::optional<std::string> google_data_sub;  // only while signed in
  std::uint64_t account_generation = 0;
};

// Members in declared order, absent ones as null.
OrderedJson serialize_google_auth_status(const GoogleAuthStatus& status);

// Fails only when the legacy file path cannot be resolved or the refresh token cannot
// be read; a missing profile or client configuration shows as null members and
// `configured` false. Takes no lock of the Google account state.
Result<GoogleAuthStatus> build_google_auth_status(App& app);

// Under the Google access lock (a nested take when the caller holds it): the account
// switch, the cached token dropped, the signed-in account's entries and the legacy file
// deleted, then the new status broadcast. The result is the first deletion failure.
Status sign_out_google_account(App& app, GoogleTasksState& state);

}  // namespace ardun
