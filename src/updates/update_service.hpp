#pragma once
// The process-wide update state shared by the check, the download and the installation.
// `busy` keeps the three from overlapping (a second one answers "UPDATE_BUSY" at once);
// the release lock and the download lock are held only while their value is copied or
// replaced, never together and never across the network.
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>

#include "common/locks.hpp"
#include "common/result.hpp"
#include "platform/platform.hpp"
#include "updates/release.hpp"

namespace ardun {
struct AppConfig;
}

namespace ardun::updates {

inline constexpr std::string_view kUpdateBusyCode = "UPDATE_BUSY";
inline constexpr std::string_view kInternalErrorCode = "INTERNAL_ERROR";

// A verified installer waiting to be installed. Discarding it removes its private folder
// with everything in it, unless the folder was kept (the installer runs from it).
class DownloadedInstaller {
 public:
  DownloadedInstaller(std::filesystem::path installer_path, std::filesystem::path temp_dir, Release release)
      : installer_path_(std::move(installer_path)), temp_dir_(std::move(temp_dir)), release_(std::move(release)) {}
  DownloadedInstaller(DownloadedInstaller&& o) noexcept { *this = std::move(o); }
  DownloadedInstaller& operator=(DownloadedInstaller&& o) noexcept;
  DownloadedInstaller(const DownloadedInstaller&) = delete;
  DownloadedInstaller& operator=(const DownloadedInstaller&) = delete;
  ~DownloadedInstaller() { discard(); }

  const std::filesystem::path& installer_path() const { return installer_path_; }
  const std::filesystem::path& temp_dir() const { return temp_dir_; }
  const Release& release() const { return release_; }
  void keep() { kept_ = true; }

 private:
  void discard();
  std::filesystem::path installer_path_;
  std::filesystem::path temp_dir_;  // empty once moved from
  Release release_;
  bool kept_ = false;
};

// A private download folder that is removed unless it is handed on.
class TempDirGuard {
 public:
  explicit TempDirGuard(std::filesystem::path dir) : dir_(std::move(dir)) {}
  TempDirGuard(const TempDirGuard&) = delete;
  TempDirGuard& operator=(const TempDirGuard&) = delete;
  ~TempDirGuard();
  const std::filesystem::path& path() const { return dir_; }
  std::filesystem::path release() { return std::exchange(dir_, {}); }

 private:
  std::filesystem::path dir_;
};

// Removes a folder with its contents; failures are ignored.
void remove_folder_quietly(const std::filesystem::path& dir);

class UpdateService {
 public:
  std::atomic<bool> busy{false};
  std::atomic<bool> startup_check_done{false};

  // The release lock over `last_release`.
  PoisonMutex release_lock;
  std::optional<Release> last_release;
  // The download lock over `downloaded`.
  PoisonMutex download_lock;
  std::optional<DownloadedInstaller> downloaded;
};

// Holds `busy` from a successful compare-and-set until it goes out of scope, however the
// body ends.
class BusyGuard {
 public:
  static std::optional<BusyGuard> take(UpdateService& service);
  BusyGuard(BusyGuard&& o) noexcept : flag_(std::exchange(o.flag_, nullptr)) {}
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;
  BusyGuard& operator=(BusyGuard&&) = delete;
  ~BusyGuard() {
    if (flag_) flag_->store(false);
  }

 private:
  explicit BusyGuard(std::atomic<bool>* flag) : flag_(flag) {}
  std::atomic<bool>* flag_;
};

// What the update bodies use of the application.
struct UpdateEnvironment {
  UpdateService* service = nullptr;
  const AppConfig* config = nullptr;  // version, site origin, embedded key, client settings
  platform::Clock* clock = nullptr;
  // The application data folder, resolved when a body needs it.
  std::function<Result<std::filesystem::path>()> data_folder;
  platform::InstallerLauncher* launcher = nullptr;  // none: a launch fails
  platform::EventLoop* loop = nullptr;
};

}  // namespace ardun::updates
