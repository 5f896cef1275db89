/*
 * Takes the finished download out of the update service, checks its size and signature again from
 * the disk, starts it and asks the event loop to exit. install_downloaded_update drives the
 * sequence and holds the busy guard and the download lock throughout. Verification must come
 * before the launch, and the folder is kept only after the launch succeeded. The string helpers
 * build the msiexec call and turn an argument list into one Windows command line.
 */
#include "updates/installation.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "core/app.hpp"

namespace ardun::updates {

namespace {

Error code(std::string_view c) { return err(std::string(c)); }

}  // namespace

std::string msiexec_program(std::string_view system_root) {
  std::string program(system_root);
  // "C:\Windows" becomes "C:\Windows\System32/msiexec.exe"; a root that already ends in either
  // separator gets no second one.
  if (!program.empty() && program.back() != '\\' && program.back() != '/') program += '\\';
  program += "System32/msiexec.exe";
  return program;
}

std::vector<std::string> msiexec_arguments(const std::string& installer_path) {
  return {"/i", installer_path, "/passive", "/promptrestart", "AUTOLAUNCHAPP=True"};
}

std::string quote_windows_argument(std::string_view arg) {
  // An empty argument must be quoted too, or it would vanish between the spaces of the command
  // line.
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string_view::npos) return std::string(arg);
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // A run of backslashes is held back until the next character decides its form. One backslash
    // before a quote becomes 1 * 2 + 1 = 3 and then the quote; one before a letter stays single.
    if (c == '"') out.append(backslashes * 2 + 1, '\\');
    else out.append(backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');  // before the closing quote
  out += '"';
  return out;
}

std::string windows_command_line(std::string_view program, const std::vector<std::string>& arguments) {
  // The program name is read up to the next quote, without backslash escapes.
  std::string line = "\"" + std::string(program) + "\"";
  for (const auto& a : arguments) line += " " + quote_windows_argument(a);
  return line;
}

Status verify_installer_file(int fd, std::uint64_t file_size, const MinisignSignature& sig,
                             const MinisignPublicKey& key) {
  // Owns the descriptor from here on, so each early return closes it; the caller must not close it
  // again.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  ARDUN_TRY(check_signature_usable(sig, key));
  InstallerDigest digest;
  const std::uint64_t cap = std::min(file_size, kMaxInstallerSize);
  std::string buffer(65536, '\0');
  std::uint64_t total = 0;
  while (true) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return code("DOWNLOAD_FAILED");
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    // Stops at the first read that passes the cap, before those bytes are hashed. A file that is
    // too short is caught after the loop instead.
    if (total > cap) return code("SIZE_MISMATCH");
    digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  if (total != file_size) return code("SIZE_MISMATCH");
  return digest.verify(sig, key);
}

Status launch_installer(platform::InstallerLauncher* launcher, const std::string& installer_path,
                        const std::string& installer_type) {
  if (installer_type == "exe") {
    if (!launcher || !launcher->shell_open("open", installer_path, kExeInstallerParameters).ok())
      return code("INSTALL_FAILED");
    return {};
  }
  if (installer_type == "msi") {
    if (!launcher) return code("INSTALL_FAILED");
    std::optional<std::string> root = launcher->environment("SystemRoot");
    if (!root) return code("INSTALL_FAILED");
    if (!launcher->spawn_no_window(msiexec_program(*root), msiexec_arguments(installer_path)).ok())
      return code("INSTALL_FAILED");
    return {};
  }
  return code("MANUAL_INSTALL");
}

Status install_downloaded_update(const UpdateEnvironment& env) {
  UpdateService& service = *env.service;
  auto busy = BusyGuard::take(service);
  if (!busy) return code(kUpdateBusyCode);
  // Held to the end, so nothing can see or replace the download while it is checked and
  // started.
  auto guard = service.download_lock.lock();
  if (!guard.ok()) return code(kInternalErrorCode);
  if (!service.downloaded) return code("NO_UPDATE");
  // Taken for good: a failed attempt removes it with its folder.
  DownloadedInstaller taken = std::move(*service.downloaded);
  // Moving out of the optional leaves it engaged, so it must be reset for a later call to find
  // nothing and answer NO_UPDATE.
  service.downloaded.reset();

  const Release& release = taken.release();
  const std::string path = taken.installer_path().string();
  // O_NOFOLLOW refuses a symbolic link in place of the installer, and O_CLOEXEC keeps the
  // descriptor out of programs started later.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return code("DISK_ERROR");
  auto sig = decode_update_signature(release.signature);
  auto key = load_update_public_key(env.config->embedded_config);
  // The descriptor has no owner until verify_installer_file takes it, so this path closes it by
  // hand.
  if (!sig.ok() || !key.ok()) {
    ::close(fd);
    return code(kSignatureInvalidCode);
  }
  ARDUN_TRY(verify_installer_file(fd, release.file_size, *sig, *key));
  ARDUN_TRY(launch_installer(env.launcher, path, release.installer_type));
  taken.keep();  // the installer runs from its folder
  if (env.loop) env.loop->request_exit(0);
  return {};
}

}  // namespace ardun::updates
