/*
 * Parses strict semantic versions, orders them and writes them back. The parser cuts build and
 * pre-release text off the end first, then reads the three numbers from what remains. Both
 * comparisons share compare_identifiers, which works through the lists pairwise and stops at the
 * first difference. Identifiers stay as text, so their numeric comparison has no 64-bit limit.
 */
#include "common/semver.hpp"

#include <algorithm>
#include <cstddef>

namespace ardun::semver {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_digit); }

// A numeric component: digits, no leading zero, fits 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  if (s.empty() || !all_digits(s)) return std::nullopt;
  if (s.size() > 1 && s[0] == '0') return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Checked before the multiplication, which would wrap. With v = 1844674407370955161 a final
    // digit 5 gives exactly UINT64_MAX and passes, while 6 lowers the bound by one and is refused.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::optional<std::vector<std::string>> parse_identifiers(std::string_view s, bool numeric_no_leading_zero) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    std::string_view id = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // An empty identifier covers empty input, a trailing dot and two dots in a row.
    if (id.empty() || !std::all_of(id.begin(), id.end(), is_ident_char)) return std::nullopt;
    if (numeric_no_leading_zero && all_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
    out.emplace_back(id);
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

int sign(int v) { return (v > 0) - (v < 0); }

// Digits only: compared as numbers of any length (leading zeros, allowed in build
// identifiers, do not count; equal numbers then fall back to the text).
int compare_numeric(std::string_view a, std::string_view b) {
  auto strip = [](std::string_view s) {
    std::size_t i = 0;
    while (i + 1 < s.size() && s[i] == '0') ++i;
    return s.substr(i);
  };
  std::string_view sa = strip(a), sb = strip(b);
  // Without leading zeros the longer number is the larger: 10 beats 9 by length, although the text
  // "10" sorts first.
  if (sa.size() != sb.size()) return sa.size() < sb.size() ? -1 : 1;
  if (int c = sign(sa.compare(sb))) return c;
  return sign(a.compare(b));
}

int compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    bool na = all_digits(a[i]), nb = all_digits(b[i]);
    int c;
    if (na && nb) c = compare_numeric(a[i], b[i]);
    else if (na != nb) c = na ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
    else c = sign(a[i].compare(b[i]));
    if (c) return c;
  }
  // All shared identifiers are equal, so the shorter list ranks lower: alpha comes before alpha.1.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

int compare_u64(std::uint64_t a, std::uint64_t b) { return (a > b) - (a < b); }

void append_joined(std::string& out, char lead, const std::vector<std::string>& ids) {
  if (ids.empty()) return;
  out += lead;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) out += '.';
    out += ids[i];
  }
}

}  // namespace

std::string Version::text() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  append_joined(out, '-', pre);
  append_joined(out, '+', build);
  return out;
}

std::optional<Version> parse_version(std::string_view text) {
  Version v;
  std::string_view rest = text;
  // The plus sign is looked for first because build identifiers may hold hyphens: in 1.0.0+a-b the
  // hyphen starts no pre-release.
  if (std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    auto build = parse_identifiers(rest.substr(plus + 1), false);
    if (!build) return std::nullopt;
    v.build = std::move(*build);
    rest = rest.substr(0, plus);
  }
  // The first hyphen ends the numbers; later ones belong to the identifiers, so 1.0.0-x-y has the
  // single identifier x-y.
  if (std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    auto pre = parse_identifiers(rest.substr(dash + 1), true);
    if (!pre) return std::nullopt;
    v.pre = std::move(*pre);
    rest = rest.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    std::size_t dot = rest.find('.');
    // The first two numbers need a dot after them and the third must have none, which refuses both
    // 1.2 and 1.2.3.4.
    if ((i < 2) != (dot != std::string_view::npos)) return std::nullopt;
    auto n = parse_number(rest.substr(0, dot));
    if (!n) return std::nullopt;
    *parts[i] = *n;
    rest = i < 2 ? rest.substr(dot + 1) : std::string_view();
  }
  return v;
}

int compare_precedence(const Version& a, const Version& b) {
  if (int c = compare_u64(a.major, b.major)) return c;
  if (int c = compare_u64(a.minor, b.minor)) return c;
  if (int c = compare_u64(a.patch, b.patch)) return c;
  // compare_identifiers would put an empty list lowest, but a release must rank above its
  // pre-releases, so this case is settled first.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  return compare_identifiers(a.pre, b.pre);
}

int compare_with_build(const Version& a, const Version& b) {
  if (int c = compare_precedence(a, b)) return c;
  return compare_identifiers(a.build, b.build);
}

}  // namespace ardun::semver
