/*
 * Makes directory chains that only the owner can enter and strips group and other access from an
 * existing tree. Creation reports an error to its caller, while tightening is best effort and
 * drops its errors.
 */
#include "common/private_files.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace ardun {

namespace fs = std::filesystem;

std::error_code create_private_directories(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  fs::path built;
  for (const fs::path& part : dir) {
    built /= part;
    // symlink_status does not follow links, so a dangling link counts as present here and is left
    // to the final is_directory check to refuse.
    if (fs::exists(fs::symlink_status(built, ec))) continue;
    if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) return {errno, std::generic_category()};
  }
  if (!fs::is_directory(dir, ec)) return ec ? ec : std::make_error_code(std::errc::not_a_directory);
  return {};
}

namespace {

constexpr auto kOthers = fs::perms::group_all | fs::perms::others_all;

void tighten(const fs::path& path, const fs::file_status& status) {
  if ((status.permissions() & kOthers) == fs::perms::none) return;
  std::error_code ec;
  fs::permissions(path, kOthers, fs::perm_options::remove, ec);
}

}  // namespace

void tighten_private_tree(const fs::path& root) {
  std::error_code ec;
  fs::file_status status = fs::symlink_status(root, ec);
  if (ec || !fs::is_directory(status)) return;
  tighten(root, status);
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    fs::file_status s = it->symlink_status(ec);
    if (ec) {
      // A stale error would fail the loop condition and end the walk at this entry.
      ec.clear();
      continue;
    }
    if (fs::is_directory(s) || fs::is_regular_file(s)) tighten(it->path(), s);
  }
}

}  // namespace ardun
