#pragma once
// URL parsing by the WHATWG URL rules and the application/x-www-form-urlencoded form.
//
// Ours because no Debian package parses by the WHATWG rules (libcurl's URL API and the
// others follow RFC 3986 and disagree on exactly the inputs a user types as a proxy
// address). Kept to what the app needs: absolute URLs without a base, special schemes
// (http, https, ws, wss, ftp) and non-special ones such as socks5; no file: URLs and no
// internationalised host names (a host with non-ASCII characters is refused).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace ardun::url {

struct Url {
  std::string scheme;    // lower case, without the colon
  std::string username;  // percent-encoded as serialised
  std::string password;
  std::optional<std::string> host;    // serialised: domain, dotted IPv4 or [IPv6]
  std::optional<std::uint16_t> port;  // none when absent or the scheme's default
  bool opaque_path = false;           // "mailto:x": the path is one opaque text
  std::vector<std::string> path;      // segments (one element when opaque)
  std::optional<std::string> query;   // without the '?'
  std::optional<std::string> fragment;

  bool special() const;
  // The port, or the scheme's default port; none for a non-special scheme without one.
  std::optional<std::uint16_t> port_or_default() const;
  std::string path_text() const;  // "/a/b", or the opaque path
  std::string serialize() const;  // the href
};

// Parses an absolute URL. The error text names the rule that failed, never the input
// (proxy addresses may carry a password).
Result<Url> parse_url(std::string_view input);

bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

enum class EncodeSet {
  kC0Control,
  kFragment,
  kQuery,
  kSpecialQuery,
  kPath,
  kUserinfo,
  kComponent,
  kFormUrlencoded,
};

// Percent-encodes every byte outside the set's allowed characters (bytes of 0x80 and
// above always), with upper-case hexadecimal digits.
std::string percent_encode(std::string_view bytes, EncodeSet set);
// "%XX" with two hexadecimal digits becomes that byte; any other '%' stays.
std::string percent_decode(std::string_view text);

// One key or value in the form encoding: A-Z a-z 0-9 * - . _ stay, a space becomes '+',
// every other byte "%XX".
std::string form_urlencode_component(std::string_view bytes);
// "k=v&k2=v2" in the given order.
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs);
// Splits on '&', the first '=' separates key and value, '+' is a space, percent escapes
// are decoded; bytes that are not UTF-8 become U+FFFD. Empty pieces are skipped.
std::vector<std::pair<std::string, std::string>> form_urldecode(std::string_view text);

}  // namespace ardun::url
