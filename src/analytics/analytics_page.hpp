#pragma once
// The one page of the scheme `adxmetrics`: a fresh nonce per answer, in the script tag
// and in the security policy, and nothing at all for any other path or without consent.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.hpp"

namespace ardun {

class App;

using SchemeResponse = platform::SchemeResponse;

// The embedded page script with its placeholders.
std::string_view sender_page_script();

// `path` is the request's path, its query included or not.
SchemeResponse serve_analytics_page(App& app, std::string_view path);

}  // namespace ardun
