#pragma once
// The download of the remembered release's installer into a private folder under the
// application data folder: streamed through one buffer into "installer.part" while it is
// hashed, its size and minisign signature verified against the build's key, then renamed
// and kept for the installation.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"
#include "platform/platform.hpp"
#include "updates/minisign.hpp"
#include "updates/update_service.hpp"

namespace ardun::updates {

inline constexpr int kDownloadTimeoutSeconds = 300;
inline constexpr const char* kUpdatesFolderName = "updates";
inline constexpr std::string_view kDownloadFolderPrefix = "ardun-update-";
inline constexpr const char* kPartialInstallerName = "installer.part";
inline constexpr std::chrono::seconds kStaleDownloadAge{86400};

// {downloaded, total, stage} in this order.
OrderedJson progress_json(std::uint64_t downloaded, std::uint64_t total, std::string_view stage);
// A failed send (no channel, a closed one) is ignored.
void send_update_progress(platform::Channel* channel, std::uint64_t downloaded, std::uint64_t total,
                          std::string_view stage);

// Removes "ardun-update-…" folders (real ones, never links) last modified more than 24
// hours before `now`; nothing else is touched and nothing fails.
void sweep_stale_download_folders(const std::filesystem::path& updates_folder,
                                  std::chrono::system_clock::time_point now);

// The next piece of a body, empty at its end.
using ChunkSource = std::function<Result<std::string_view>()>;

// Copies the body to `fd` while hashing it, with whole-percent progress, then checks size
// and signature: "SIGNATURE_INVALID" (before any byte when key ids differ or the kind is
// legacy), "DOWNLOAD_FAILED", "SIZE_MISMATCH" or "DISK_ERROR".
Status stream_installer_download(const ChunkSource& body, int fd, std::uint64_t file_size,
                                 const MinisignSignature& sig, const MinisignPublicKey& key,
                                 platform::Channel* channel);

// The command's body: null on success, else its code.
Status download_release_installer(const UpdateEnvironment& env, platform::Channel* channel);

}  // namespace ardun::updates
