#pragma once
// The hand-off to the downloaded installer: verified once more from the disk, started,
// and the application ends with exit code 0 so that the installer can replace it.
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "platform/platform.hpp"
#include "updates/minisign.hpp"
#include "updates/update_service.hpp"

namespace ardun::updates {

inline constexpr const char* kExeInstallerParameters = "/P /R /UPDATE";

// SystemRoot joined with "System32/msiexec.exe" as a Windows path join does it: a
// backslash between them unless the root already ends in a separator.
std::string msiexec_program(std::string_view system_root);
// The five arguments of a passive msiexec installation.
std::vector<std::string> msiexec_arguments(const std::string& installer_path);
// One argument of a Windows command line, quoted by the rules the C runtime reads back:
// quotes only when needed, backslashes doubled only before a quote.
std::string quote_windows_argument(std::string_view argument);
// The program in quotes followed by its arguments, each quoted as needed, separated by
// spaces.
std::string windows_command_line(std::string_view program, const std::vector<std::string>& arguments);

// Reads the stored installer through `fd` (closed before returning) and checks it as the
// download did: "SIGNATURE_INVALID", "DOWNLOAD_FAILED" or "SIZE_MISMATCH".
Status verify_installer_file(int fd, std::uint64_t file_size, const MinisignSignature& sig,
                             const MinisignPublicKey& key);

// "INSTALL_FAILED" or "MANUAL_INSTALL" (neither exe nor msi).
Status launch_installer(platform::InstallerLauncher* launcher, const std::string& installer_path,
                        const std::string& installer_type);

// The body: null once the installer runs and the exit is requested, else its code.
Status install_downloaded_update(const UpdateEnvironment& env);

}  // namespace ardun::updates
