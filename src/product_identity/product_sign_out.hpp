#pragma once
// Ends the maker session on this computer: the marker of a local sign-out and the stored
// session go, the service is asked to revoke the session when a token is at hand, memory
// is cleared and the generation raised. The Google sign-in is not touched.
#include "common/json.hpp"
#include "common/result.hpp"

namespace ardun {

class App;

// The status after the sign-out, or "PRODUCT_STATE_UNAVAILABLE".
Result<OrderedJson> product_sign_out(App& app);

}  // namespace ardun
