#pragma once
// The update endpoint's manifest, the release it offers, the rules a release must meet
// before anything is downloaded, and the version rule that decides whether it is newer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"

namespace ardun::updates {

inline constexpr std::uint64_t kMaxInstallerSize = 536870912;  // 512 MiB
inline constexpr std::size_t kMaxSignatureSize = 8192;

struct Release {
  std::string id;
  std::string version;
  std::string platform;
  std::string arch;
  std::string filename;
  std::uint64_t file_size = 0;
  std::string notes_zh;
  std::string notes_en;
  std::string download_url;
  std::string installer_type;
  std::string signature;
  std::string signature_algorithm;
  bool is_prerelease = false;

  bool operator==(const Release&) const = default;
};

struct Manifest {
  bool ok = false;
  std::uint32_t schema_version = 0;
  std::optional<Release> release;  // absent and null both: nothing offered
};

// Strict reading of the whole reply text: a member given twice, a wrong type (null
// included), a fraction or negative size, a schema version beyond 32 bits or trailing
// text fail. Members the records do not name are ignored.
Result<Manifest> read_manifest(std::string_view text);

// The 13 members in their order, as the front end receives them.
OrderedJson release_json(const Release& release);

// "UNSUPPORTED_TARGET", "INVALID_RELEASE" or "SIGNATURE_INVALID"; `site_origin` is the
// maker's web origin, whose host is the only one a download may come from.
Status validate_release(const Release& release, std::string_view site_origin);

// Whether the candidate is a newer release than the running version: a pre-release (by
// flag or by its version) never is; build parts are ignored. "INVALID_VERSION" when either
// text is not a semantic version (one leading lower-case "v" allowed).
Result<bool> is_newer_release_version(std::string_view current, std::string_view candidate, bool is_prerelease);

}  // namespace ardun::updates
