#pragma once
// The one page of the scheme `adxmetrics`: a fresh nonce per answer, in the script tag
// and in the security policy, and nothing at all for any other path or without consent.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ardun {

class App;

struct SchemeResponse {
  int status = 403;
  std::vector<std::pair<std::string, std::string>> headers;  // in order
  std::string body;
};

// The embedded page script with its placeholders.
std::string_view sender_page_script();

// `path` is the request's path, its query included or not.
SchemeResponse serve_analytics_page(App& app, std::string_view path);

}  // namespace ardun
