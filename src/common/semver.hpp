#pragma once
// Semantic Versioning 2.0.0: the strict grammar and its precedence.
//
// Strict means the text is exactly MAJOR.MINOR.PATCH[-PRE][+BUILD]: no "v" prefix, no
// surrounding white space, no leading zeros in numeric parts (build identifiers may have
// them, as the grammar allows), every identifier non-empty and made of [0-9A-Za-z-].
// A numeric component beyond 64 bits is refused.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ardun::semver {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers, empty when none
  std::vector<std::string> build;  // build identifiers, empty when none

  bool is_prerelease() const { return !pre.empty(); }
  std::string text() const;  // the canonical form (equal to the parsed text)
};

std::optional<Version> parse_version(std::string_view text);
inline bool is_version(std::string_view text) { return parse_version(text).has_value(); }

// Precedence by the standard: major, minor, patch, then pre-release (a release outranks
// its pre-releases); build metadata is ignored. Negative, zero or positive.
int compare_precedence(const Version& a, const Version& b);

// Precedence, then build metadata as a last tie-break (none below any; identifiers
// compared like pre-release ones), so that only identical versions compare equal.
int compare_with_build(const Version& a, const Version& b);

}  // namespace ardun::semver
