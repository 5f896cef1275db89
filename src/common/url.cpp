/*
 * Parses URLs into their parts, writes them back, and converts percent-encoded and form-encoded
 * text. parse_url cleans the raw text, then runs a state machine over it one character at a time;
 * the authority state splits off the credentials and the host state passes its text to parse_host,
 * which picks between IPv6, opaque, and domain or IPv4 handling. Components are stored already
 * encoded, so serialize only joins them with their separators. Percent-encoding goes through
 * append_encoded and in_set, with the set chosen by the component. Parse failures come back as a
 * Result error, while the decoders accept malformed input and keep or replace it.
 */
#include "common/url.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/text.hpp"

namespace ardun::url {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool is_alpha(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_alnum(unsigned char c) { return is_alpha(c) || is_digit(c); }
bool is_hex(unsigned char c) { return is_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
// Expects a digit that is_hex has accepted; anything else gives a meaningless number.
int hex_value(unsigned char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Tells whether c must be percent-encoded. Apart from the fragment and special-query sets, the
// sets are nested: each check adds characters to those before it, and the function stops at the
// set asked for, so the order of the lines is part of the result. A slash, for example, passes the
// path set but is encoded for userinfo, component and form.
bool in_set(unsigned char c, EncodeSet set) {
  // Also keeps zero away from the strchr calls below, which would match it against the terminator
  // of the string.
  if (c < 0x20 || c > 0x7E) return true;  // C0 controls, DEL and every non-ASCII byte
  if (set == EncodeSet::kC0Control) return false;
  if (set == EncodeSet::kFragment) return std::strchr(" \"<>`", c) != nullptr;
  if (std::strchr(" \"#<>", c)) return true;  // the query set
  if (set == EncodeSet::kQuery) return false;
  if (set == EncodeSet::kSpecialQuery) return c == '\'';
  if (std::strchr("?^`{}", c)) return true;  // the path set
  if (set == EncodeSet::kPath) return false;
  if (std::strchr("/:;=@[\\]|", c)) return true;  // the userinfo set
  if (set == EncodeSet::kUserinfo) return false;
  if (std::strchr("$%&+,", c)) return true;  // the component set
  if (set == EncodeSet::kComponent) return false;
  return std::strchr("!'()~", c) != nullptr;  // the form set
}

void append_encoded(std::string& out, unsigned char c, EncodeSet set) {
  if (in_set(c, set)) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  } else {
    out += static_cast<char>(c);
  }
}

// Host code points that no host may hold.
bool forbidden_host(unsigned char c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '/' || c == ':' ||
         c == '<' || c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' ||
         c == '|';
}
// Applied after percent-decoding, so a percent sign found here is a literal one.
bool forbidden_domain(unsigned char c) { return forbidden_host(c) || c < 0x20 || c == '%' || c == 0x7F; }

// One IPv4 part: decimal, 0x hexadecimal or 0 octal. Saturates above 2^32.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  // An empty part is refused, but a bare 0x is accepted as 0, because the digit loop then has
  // nothing to read. 08 fails, since its leading zero selects octal.
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t v = 0;
  for (unsigned char c : s) {
    int d;
    if (radix == 16 && is_hex(c)) d = hex_value(c);
    else if (radix == 10 && is_digit(c)) d = c - '0';
    else if (radix == 8 && c >= '0' && c <= '7') d = c - '0';
    else return std::nullopt;
    v = v * radix + d;
    // Holds the value at 2^40, which is above every limit parse_ipv4 compares with, so an
    // oversized part of any length is refused without overflowing.
    if (v > (1ull << 40)) v = 1ull << 40;
  }
  return v;
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

bool ends_in_a_number(std::string_view s) {
  auto parts = split_dots(s);
  // One trailing dot is allowed, so "1.2.3.4." is judged by its 4.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  // A last part of digits alone settles it even when it is not a valid number: a.09 goes to
  // parse_ipv4 and fails there instead of passing as a name.
  if (!last.empty()) {
    bool digits = true;
    for (unsigned char c : last) digits = digits && is_digit(c);
    if (digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view s) {
  auto parts = split_dots(s);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return err("invalid URL: invalid IPv4 address");
  std::vector<std::uint64_t> numbers;
  for (auto p : parts) {
    auto n = parse_ipv4_number(p);
    if (!n) return err("invalid URL: invalid IPv4 address");
    numbers.push_back(*n);
  }
  // Every part but the last stands for a single byte.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return err("invalid URL: invalid IPv4 address");
  // The last part fills all bytes the others leave. For 127.1 there are two parts, so the limit is
  // 1 << 24; the sum 1 + (127 << 24) prints as 127.0.0.1.
  std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return err("invalid URL: invalid IPv4 address");
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((ipv4 >> (8 * i)) & 0xFF);
    if (i) out += '.';
  }
  return out;
}

// Takes the address without its brackets and returns the compressed lower-case form with them.
// piece is the index of the next 16-bit group to fill, and compress is the index just after the
// double colon, or -1 when there has been none.
Result<std::string> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> a{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  auto at = [&](std::size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : -1; };
  const auto bad = [] { return err("invalid URL: invalid IPv6 address"); };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return bad();
    p += 2;
    // The double colon takes up one group itself, so piece moves on and a[0] stays zero.
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return bad();
    if (at(p) == ':') {
      // A second double colon would make the number of omitted groups ambiguous.
      if (compress != -1) return bad();
      ++p;
      compress = ++piece;
      continue;
    }
    int value = 0, length = 0;
    // A fifth hex digit is left unread and fails the separator checks below.
    while (length < 4 && at(p) != -1 && is_hex(static_cast<unsigned char>(at(p)))) {
      value = value * 16 + hex_value(static_cast<unsigned char>(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return bad();
      // The digits just read as hex begin a dotted IPv4 tail, so they are read again as decimal.
      // The tail fills two groups, so at most six may come before it.
      p -= length;
      if (piece > 6) return bad();
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) ++p;
          else return bad();
        }
        if (at(p) == -1 || !is_digit(static_cast<unsigned char>(at(p)))) return bad();
        while (at(p) != -1 && is_digit(static_cast<unsigned char>(at(p)))) {
          int n = at(p) - '0';
          if (ipv4_piece == -1) ipv4_piece = n;
          else if (ipv4_piece == 0) return bad();
          else ipv4_piece = ipv4_piece * 10 + n;
          if (ipv4_piece > 255) return bad();
          ++p;
        }
        // Two bytes make one group: 192.168 becomes 192 * 256 + 168 = 0xC0A8.
        a[piece] = static_cast<std::uint16_t>(a[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return bad();
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single colon must be followed by something, so an address ending in "1:" is refused.
      if (at(p) == -1) return bad();
    } else if (at(p) != -1) {
      return bad();
    }
    a[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress != -1) {
    // Moves the groups after the double colon to the end, last one first, leaving zeros in the
    // gap. For ::1, a[1] holds 1, piece is 2 and compress is 1; one swap puts the 1 into a[7].
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(a[piece], a[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return bad();
  }
  // Serialise: the first longest run of two or more zero pieces becomes "::".
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[j] == 0) ++j;
    // best_len starts at 1, so a lone zero group is never compressed, and the strict comparison
    // keeps the first of equally long runs.
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out = "[";
  static const char hex_lower[] = "0123456789abcdef";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && a[i] == 0) continue;
    ignore0 = false;
    if (i == best) {
      // A group before the run has already written its own colon, so one more completes the pair;
      // at index 0 both are needed.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string h;
    std::uint16_t v = a[i];
    do {
      h.insert(h.begin(), hex_lower[v & 0xF]);
      v >>= 4;
    } while (v);
    out += h;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// opaque is true for schemes outside the special list. Their hosts keep their case and are only
// encoded, while special hosts are decoded, lower-cased and checked as a domain or IPv4 address.
// Brackets mean IPv6 in both cases.
Result<std::string> parse_host(std::string_view input, bool opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return err("invalid URL: invalid IPv6 address");
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (opaque) {
    std::string out;
    for (unsigned char c : input) {
      if (forbidden_host(c)) return err("invalid URL: invalid host character");
      append_encoded(out, c, EncodeSet::kC0Control);
    }
    return out;
  }
  // Decoded before the checks so that an encoded separator is seen: %2F becomes a slash and is
  // refused below.
  std::string domain = percent_decode(input);
  if (!is_valid_utf8(domain)) return err("invalid URL: invalid host encoding");
  std::string ascii;
  for (char c : domain) {
    if (static_cast<unsigned char>(c) >= 0x80) return err("invalid URL: internationalised host names are not supported");
    ascii += lower(c);
  }
  if (ascii.empty()) return err("invalid URL: empty host");
  for (unsigned char c : ascii)
    if (forbidden_domain(c)) return err("invalid URL: invalid host character");
  if (ends_in_a_number(ascii)) return parse_ipv4(ascii);
  return ascii;
}

// The path state leaves a percent sign as it is, so an encoded dot arrives as %2e or %2E and must
// count as a dot.
bool single_dot(std::string_view s) { return s == "." || ascii_lower(s) == "%2e"; }
bool double_dot(std::string_view s) {
  std::string l = ascii_lower(s);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// Steps of parse_url. A state that meets a character belonging to the next one changes state and
// moves p back, so the character is read again there.
enum class State {
  kSchemeStart,
  kScheme,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kPathOrAuthority,
  kAuthority,
  kHost,
  kPort,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

}  // namespace

bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

// parse_url drops a port equal to this one, and port_or_default brings it back.
std::optional<std::uint16_t> default_port(std::string_view s) {
  if (s == "http" || s == "ws") return 80;
  if (s == "https" || s == "wss") return 443;
  if (s == "ftp") return 21;
  return std::nullopt;
}

bool Url::special() const { return is_special_scheme(scheme); }

std::optional<std::uint16_t> Url::port_or_default() const { return port ? port : default_port(scheme); }

// Each segment brings its own leading slash: a list with one empty segment gives "/", an empty
// list gives nothing.
std::string Url::path_text() const {
  if (opaque_path) return path.empty() ? std::string() : path.front();
  std::string out;
  for (const auto& s : path) out += "/" + s;
  return out;
}

std::string Url::serialize() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  } else if (!opaque_path && path.size() > 1 && path.front().empty()) {
    // Without a host, a path that starts with an empty segment would begin with two slashes and be
    // read back as a host. For the segments "" and "x" the scheme and colon are followed by /.//x.
    out += "/.";
  }
  out += path_text();
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

Result<Url> parse_url(std::string_view raw) {
  if (!is_valid_utf8(raw)) return err("invalid URL: not UTF-8");
  // Leading and trailing C0 controls and spaces go; tabs and newlines anywhere go.
  while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
  while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
  std::string in;
  for (char c : raw)
    if (c != '\t' && c != '\n' && c != '\r') in += c;

  Url u;
  State state = State::kSchemeStart;
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  const auto fail = [](const char* why) { return err(std::string("invalid URL: ") + why); };

  for (std::size_t p = 0;; ++p) {
    const int c = p < in.size() ? static_cast<unsigned char>(in[p]) : -1;  // -1: end of input
    const auto remaining_starts = [&](char ch) { return p + 1 < in.size() && in[p + 1] == ch; };
    switch (state) {
      case State::kSchemeStart:
        if (c != -1 && is_alpha(static_cast<unsigned char>(c))) {
          buffer += lower(static_cast<char>(c));
          state = State::kScheme;
        } else {
          return fail("missing scheme");
        }
        break;
      case State::kScheme:
        if (c != -1 && (is_alnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) {
          buffer += lower(static_cast<char>(c));
        } else if (c == ':') {
          u.scheme = buffer;
          buffer.clear();
          if (u.scheme == "file") return fail("file URLs are not supported");
          if (u.special()) {
            state = State::kSpecialAuthoritySlashes;
          } else if (remaining_starts('/')) {
            state = State::kPathOrAuthority;
            ++p;
          } else {
            u.opaque_path = true;
            // The opaque path state appends to path.front(), so the one entry must exist.
            u.path.emplace_back();
            state = State::kOpaquePath;
          }
        } else {
          return fail("missing scheme");
        }
        break;
      case State::kSpecialAuthoritySlashes:
        if (c == '/' && remaining_starts('/')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::kSpecialAuthorityIgnoreSlashes;
          // Missing slashes are tolerated for special schemes: http:a.b reaches the authority
          // state just as it would with two slashes.
          --p;
        }
        break;
      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          --p;
        }
        break;
      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
        } else {
          state = State::kPath;
          --p;
        }
        break;
      case State::kAuthority:
        if (c == '@') {
          // An earlier @ turns out to be part of the credentials. For a@b@h the user name becomes
          // a%40b and the host h.
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (unsigned char b : buffer) {
            // Only the first colon splits name from password; later ones are encoded into the
            // password.
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? u.password : u.username, b, EncodeSet::kUserinfo);
          }
          buffer.clear();
        } else if (c == -1 || c == '/' || c == '?' || c == '#' || (u.special() && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return fail("missing host");
          // The buffer holds the text after the last @, which is the host and port. Going back by
          // its length and one more lets the loop's ++p land on its first character, for the host
          // state to read again.
          p -= buffer.size() + 1;
          buffer.clear();
          state = State::kHost;
        } else {
          buffer += static_cast<char>(c);
        }
        break;
      case State::kHost:
        // Colons inside brackets belong to an IPv6 address, not to a port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return fail("missing host");
          ARDUN_ASSIGN(u.host, parse_host(buffer, !u.special()));
          buffer.clear();
          state = State::kPort;
        } else if (c == -1 || c == '/' || c == '?' || c == '#' || (u.special() && c == '\\')) {
          --p;
          if (u.special() && buffer.empty()) return fail("missing host");
          if (!buffer.empty()) {
            ARDUN_ASSIGN(u.host, parse_host(buffer, !u.special()));
          } else {
            // Other schemes may have an empty host, which differs from none: serialize still
            // writes the two slashes.
            u.host = std::string();
          }
          buffer.clear();
          state = State::kPathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += static_cast<char>(c);
        }
        break;
      case State::kPort:
        if (c != -1 && is_digit(static_cast<unsigned char>(c))) {
          buffer += static_cast<char>(c);
        } else if (c == -1 || c == '/' || c == '?' || c == '#' || (u.special() && c == '\\')) {
          // A colon with no digits after it is the same as no port.
          if (!buffer.empty()) {
            unsigned long v = 0;
            // Capped at 100000, so a long digit string cannot overflow and still fails the range
            // check.
            for (char d : buffer) v = std::min<unsigned long>(v * 10 + (d - '0'), 100000);
            if (v > 65535) return fail("invalid port");
            auto def = default_port(u.scheme);
            if (def && *def == v) u.port.reset();
            else u.port = static_cast<std::uint16_t>(v);
          }
          buffer.clear();
          state = State::kPathStart;
          --p;
        } else {
          return fail("invalid port");
        }
        break;
      case State::kPathStart:
        if (u.special()) {
          state = State::kPath;
          // The character is handed to the path state, so a special URL gets at least one segment:
          // with nothing after the host, the path becomes "/".
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          u.query = std::string();
          state = State::kQuery;
        } else if (c == '#') {
          u.fragment = std::string();
          state = State::kFragment;
        } else if (c != -1) {
          state = State::kPath;
          if (c != '/') --p;
        }
        break;
      case State::kPath:
        if (c == -1 || c == '/' || (u.special() && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (u.special() && c == '\\');
          if (double_dot(buffer)) {
            // At the root there is nothing to remove and the segment is just dropped. At the end
            // of the path an empty segment keeps the trailing slash: /a/b/.. becomes /a/.
            if (!u.path.empty()) u.path.pop_back();
            if (!slash) u.path.emplace_back();
          } else if (single_dot(buffer)) {
            if (!slash) u.path.emplace_back();
          } else {
            u.path.push_back(buffer);
          }
          buffer.clear();
          if (c == '?') {
            u.query = std::string();
            state = State::kQuery;
          } else if (c == '#') {
            u.fragment = std::string();
            state = State::kFragment;
          }
        } else {
          append_encoded(buffer, static_cast<unsigned char>(c), EncodeSet::kPath);
        }
        break;
      case State::kOpaquePath:
        if (c == '?') {
          u.query = std::string();
          state = State::kQuery;
        } else if (c == '#') {
          u.fragment = std::string();
          state = State::kFragment;
        } else if (c != -1) {
          append_encoded(u.path.front(), static_cast<unsigned char>(c), EncodeSet::kC0Control);
        }
        break;
      case State::kQuery:
        if (c == '#' || c == -1) {
          const EncodeSet set = u.special() ? EncodeSet::kSpecialQuery : EncodeSet::kQuery;
          // Every change to this state sets u.query first, so the dereference is valid even for an
          // empty query.
          for (unsigned char b : buffer) append_encoded(*u.query, b, set);
          buffer.clear();
          if (c == '#') {
            u.fragment = std::string();
            state = State::kFragment;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;
      case State::kFragment:
        if (c != -1) append_encoded(*u.fragment, static_cast<unsigned char>(c), EncodeSet::kFragment);
        break;
    }
    // A state that moved p back at the end of input gets another round with c still -1, so the
    // states after it can finish, for example by storing the last path segment.
    if (c == -1 && p >= in.size()) break;
  }
  return u;
}

// A percent sign is encoded only by the component and form sets; with the others, existing escapes
// pass unchanged.
std::string percent_encode(std::string_view bytes, EncodeSet set) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) append_encoded(out, c, set);
  return out;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A percent sign without two hex digits after it is copied as it is, so %zz and a final %4
    // survive. The result is raw bytes and need not be valid UTF-8.
    if (s[i] == '%' && i + 2 < s.size() && is_hex(static_cast<unsigned char>(s[i + 1])) &&
        is_hex(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(hex_value(static_cast<unsigned char>(s[i + 1])) * 16 +
                               hex_value(static_cast<unsigned char>(s[i + 2])));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string form_urlencode_component(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    // A literal plus is in the component set and becomes %2B, so the two stay distinct.
    if (c == ' ') out += '+';
    else append_encoded(out, c, EncodeSet::kFormUrlencoded);
  }
  return out;
}

std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [k, v] : pairs) {
    // Each pair writes at least an equals sign, so out is empty only before the first pair, even
    // if names are empty.
    if (!out.empty()) out += '&';
    out += form_urlencode_component(k);
    out += '=';
    out += form_urlencode_component(v);
  }
  return out;
}

namespace {
std::string decode_form_piece(std::string_view s) {
  std::string plus;
  plus.reserve(s.size());
  // Done before percent-decoding, so that %2B still yields a plus sign.
  for (char c : s) plus += c == '+' ? ' ' : c;
  std::string bytes = percent_decode(plus);
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t len = 0;
    if (decode_utf8_at(bytes, i, &len)) {
      out.append(bytes, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}
}  // namespace

std::vector<std::pair<std::string, std::string>> form_urldecode(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t amp = text.find('&', start);
    std::string_view piece = text.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    // Empty pieces, as between two ampersands, give no pair.
    if (!piece.empty()) {
      std::size_t eq = piece.find('=');
      // Without an equals sign eq is npos and the whole piece is the name. Only the first one
      // splits: a=b=c gives the name a and the value b=c.
      std::string_view k = piece.substr(0, eq);
      std::string_view v = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
      out.emplace_back(decode_form_piece(k), decode_form_piece(v));
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return out;
}

}  // namespace ardun::url
