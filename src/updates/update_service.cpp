/*
 * Manages ownership of download folders and the busy flag: an owner deletes its folder unless it
 * was kept or handed on.
 */
#include "updates/update_service.hpp"

#include <system_error>

namespace ardun::updates {

void remove_folder_quietly(const std::filesystem::path& dir) {
  if (dir.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

DownloadedInstaller& DownloadedInstaller::operator=(DownloadedInstaller&& o) noexcept {
  if (this != &o) {
    // The folder held so far goes first, before its path is overwritten.
    discard();
    installer_path_ = std::move(o.installer_path_);
    // Emptying the source's path stops its destructor from deleting the folder now owned here.
    temp_dir_ = std::exchange(o.temp_dir_, {});
    release_ = std::move(o.release_);
    kept_ = o.kept_;
  }
  return *this;
}

void DownloadedInstaller::discard() {
  if (!kept_) remove_folder_quietly(temp_dir_);
  temp_dir_.clear();
}

TempDirGuard::~TempDirGuard() { remove_folder_quietly(dir_); }

std::optional<BusyGuard> BusyGuard::take(UpdateService& service) {
  bool expected = false;
  // Test and set are one atomic step, so two threads cannot both win.
  if (!service.busy.compare_exchange_strong(expected, true)) return std::nullopt;
  return BusyGuard(&service.busy);
}

}  // namespace ardun::updates
