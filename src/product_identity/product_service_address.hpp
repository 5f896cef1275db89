#pragma once
// The address of the maker's product service.
#include <string>

#include "common/result.hpp"

namespace ardun {

class App;

inline constexpr const char* kProductApiBaseUrlVariable = "ARDUN_PRODUCT_API_BASE_URL";

// ARDUN_PRODUCT_API_BASE_URL when set, else the built-in maker origin (the app's site
// base). Only an https address with a host and without user, password, query or fragment
// is usable; it comes back with lower-case scheme and host, no default port and no
// trailing "/". Anything else fails with "SERVICE_NOT_CONFIGURED".
Result<std::string> resolve_product_api_base_url(const App& app);
Result<std::string> normalise_product_api_base_url(std::string_view text);

}  // namespace ardun
