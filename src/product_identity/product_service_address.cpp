/*
 * Checks and normalises the address of the product service, taken from an environment variable or
 * from the app's configuration. The text is cut into scheme, authority and path, the authority
 * into host and port, and the address is then rebuilt from the checked pieces. Every rejection
 * gives the same error, so callers learn only that no usable address exists.
 */
#include "product_identity/product_service_address.hpp"

#include <cctype>
#include <cstdlib>
#include <string_view>

#include "common/text.hpp"
#include "core/app.hpp"

namespace ardun {

namespace {

Error not_configured() { return err("SERVICE_NOT_CONFIGURED"); }

// Bytes that may not stand in a host outside brackets: controls, space and URL delimiters.
bool is_forbidden_host_byte(unsigned char c) {
  if (c <= 0x20 || c == 0x7F) return true;
  switch (c) {
    case '#': case '%': case '/': case ':': case '<': case '>': case '?': case '@':
    case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

}  // namespace

Result<std::string> normalise_product_api_base_url(std::string_view input) {
  std::string_view text = trim_unicode_white_space(input);
  if (text.empty()) return not_configured();
  if (text.find_first_of("?#") != std::string_view::npos) return not_configured();
  std::size_t colon = text.find("://");
  if (colon == std::string_view::npos || ascii_lower(text.substr(0, colon)) != "https") return not_configured();
  std::string_view rest = text.substr(colon + 3);
  std::size_t slash = rest.find('/');
  // Without a slash the position is npos, and substr then takes the whole rest as the authority.
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);

  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    // Only an empty user part (a lone "@") counts as no user name.
    if (at != 0) return not_configured();
    authority = authority.substr(1);
  }
  std::string_view host = authority, port;
  // A bracketed IPv6 host has colons of its own, so the port is looked for only after the bracket:
  // "[::1]:8443" gives host "[::1]" and port "8443".
  if (!authority.empty() && authority.front() == '[') {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return not_configured();
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return not_configured();
      port = after.substr(1);
    }
    for (char c : host.substr(1, host.size() - 2))
      if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.')) return not_configured();
  } else {
    // Splitting at the last colon leaves any earlier one in the host, where the byte check refuses
    // it, as in "a:b:80".
    if (std::size_t p = authority.rfind(':'); p != std::string_view::npos) {
      host = authority.substr(0, p);
      port = authority.substr(p + 1);
    }
    for (char c : host)
      if (is_forbidden_host_byte(static_cast<unsigned char>(c))) return not_configured();
  }
  if (host.empty() || host == "[]") return not_configured();
  for (char c : port)
    if (c < '0' || c > '9') return not_configured();
  // Leading zeros go first, so "00443" is recognised as the default port; a lone "0" stays.
  std::string port_text(port);
  while (port_text.size() > 1 && port_text.front() == '0') port_text.erase(0, 1);
  // The length test comes first and keeps stoul within range. "65536" passes it and fails the
  // comparison, while an empty port, as in "host:", is accepted and dropped.
  if (port_text.size() > 5 || (!port_text.empty() && std::stoul(port_text) > 65535)) return not_configured();

  std::string out = "https://" + ascii_lower(host);
  if (!port_text.empty() && port_text != "443") out += ":" + port_text;
  out += path;
  while (out.size() > 8 && out.back() == '/') out.pop_back();
  return out;
}

// A variable that is set but unusable as an address is an error and does not fall back. The
// configured site base serves only when the variable is unset or not valid UTF-8.
Result<std::string> resolve_product_api_base_url(const App& app) {
  const char* value = std::getenv(kProductApiBaseUrlVariable);
  if (value && is_valid_utf8(value)) return normalise_product_api_base_url(value);
  return normalise_product_api_base_url(app.config().site_base);
}

}  // namespace ardun
