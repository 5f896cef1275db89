#pragma once
// The front end's update check: the latest Windows x64 release from the maker's update
// endpoint, remembered for the download when it is newer than the running build.
#include <optional>

#include "common/result.hpp"
#include "updates/release.hpp"
#include "updates/update_service.hpp"

namespace ardun::updates {

inline constexpr const char* kLatestReleasePath = "/api/updates/latest?platform=windows&arch=x64";
inline constexpr int kReleaseCheckTimeoutSeconds = 15;

// The newer release, or none. A check with `startup` reaches the network only the first
// time in a process; later ones answer what is remembered.
Result<std::optional<Release>> run_release_check(const UpdateEnvironment& env, bool startup);

}  // namespace ardun::updates
