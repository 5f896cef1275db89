/*
 * Downloads the remembered release into a fresh private folder, hashing the bytes while they are
 * written, and hands the result to the update service. download_release_installer first drops the
 * previous download, validates the release and decodes signature and key, so that bad input fails
 * before any network traffic. stream_installer_download then enforces the size and checks the
 * signature at the end. Until that check passes the file carries a partial name inside a folder
 * that its guard deletes on failure; only afterwards is it renamed and published under the
 * download lock.
 */
#include "updates/installer_download.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include "common/random.hpp"
#include "core/maker_site_client.hpp"
#include "core/app.hpp"

namespace ardun::updates {

namespace {

Error code(std::string_view c) { return err(std::string(c)); }

// write may accept only part of the data: of 16000 bytes it might take 4096, leaving 11904 for the
// next round. A result of 0 counts as failure, since repeating it could loop forever.
Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return code("DISK_ERROR");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// A new private folder, 0700, under a name nobody else holds.
Result<std::filesystem::path> make_private_folder(const std::filesystem::path& updates) {
  // mkdir creates the folder or fails in one step, so a name cannot be taken between a check and
  // the creation. Only a name clash is worth another random name; other errors end the loop at
  // once.
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::filesystem::path dir = updates / (std::string(kDownloadFolderPrefix) + random_alphanumeric(6));
    if (::mkdir(dir.c_str(), 0700) == 0) return dir;
    if (errno != EEXIST) break;
  }
  return code("DISK_ERROR");
}

// Sole owner of a descriptor, hence not copyable. close() may be called early to see its result;
// the destructor then finds -1 and does nothing.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }
  int get() const { return fd_; }
  int close() {
    int rc = fd_ >= 0 ? ::close(fd_) : 0;
    // Cleared even when closing failed: the number may already belong to another file, and a
    // second close would hit that one.
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

}  // namespace

OrderedJson progress_json(std::uint64_t downloaded, std::uint64_t total, std::string_view stage) {
  OrderedJson j;
  j["downloaded"] = downloaded;
  j["total"] = total;
  j["stage"] = std::string(stage);
  return j;
}

void send_update_progress(platform::Channel* channel, std::uint64_t downloaded, std::uint64_t total,
                          std::string_view stage) {
  // A failed send is ignored on purpose, so a listener that has gone away does not stop the
  // download; a null channel means that nobody listens.
  if (channel) (void)channel->send(progress_json(downloaded, total, stage));
}

void sweep_stale_download_folders(const std::filesystem::path& updates_folder,
                                  std::chrono::system_clock::time_point now) {
  DIR* d = ::opendir(updates_folder.c_str());
  if (!d) return;
  // Paths are collected first and removed after closedir, so the directory is not changed while it
  // is being read.
  std::vector<std::filesystem::path> stale;
  while (dirent* e = ::readdir(d)) {
    std::string_view name(e->d_name);
    if (name.size() < kDownloadFolderPrefix.size() || name.substr(0, kDownloadFolderPrefix.size()) != kDownloadFolderPrefix)
      continue;
    struct stat st {};
    // The entry itself: a link to a folder is not a folder of ours.
    if (::fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
    auto modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                        std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    // A folder dated in the future, as after a clock change, is kept: its age would be negative.
    if (modified < now && now - modified > kStaleDownloadAge) stale.push_back(updates_folder / std::string(name));
  }
  ::closedir(d);
  for (const auto& dir : stale) remove_folder_quietly(dir);
}

Status stream_installer_download(const ChunkSource& body, int fd, std::uint64_t file_size,
                                 const MinisignSignature& sig, const MinisignPublicKey& key,
                                 platform::Channel* channel) {
  // Runs before the first chunk is requested, so an unusable signature or key costs no transfer.
  ARDUN_TRY(check_signature_usable(sig, key));
  InstallerDigest digest;
  const std::uint64_t cap = std::min(file_size, kMaxInstallerSize);
  std::uint64_t total = 0;
  std::optional<std::uint64_t> last_percent;
  while (true) {
    auto chunk = body();
    if (!chunk.ok()) return code("DOWNLOAD_FAILED");
    if (chunk->empty()) break;
    total += chunk->size();
    // Checked before hashing and writing, so the file on disk does not grow past the cap even when
    // the server keeps sending.
    if (total > cap) return code("SIZE_MISMATCH");
    digest.update(*chunk);
    ARDUN_TRY(write_all(fd, *chunk));
    // Cannot divide by zero: with a file_size of 0 the cap is 0 and any chunk has already returned
    // above.
    std::uint64_t percent = total * 100 / file_size;
    // Reports only when the whole percentage changes. With 1,000,000 bytes in chunks of 4,000 the
    // first chunk reports 0, because last_percent is still empty, the second is silent and the
    // third, at 12,000 bytes, reports 1.
    if (percent != last_percent) {
      last_percent = percent;
      send_update_progress(channel, total, file_size, "downloading");
    }
  }
  if (total != file_size) return code("SIZE_MISMATCH");
  // The bytes are already on disk when the signature is checked, so the caller must discard the
  // file on failure.
  return digest.verify(sig, key);
}

Status download_release_installer(const UpdateEnvironment& env, platform::Channel* channel) {
  UpdateService& service = *env.service;
  const AppConfig& config = *env.config;
  // The busy guard lasts for the whole download, while the download lock is taken only briefly at
  // the start and the end and stays free during the transfer.
  auto busy = BusyGuard::take(service);
  if (!busy) return code(kUpdateBusyCode);

  {
    // Every attempt ends the life of the previous download, whatever becomes of it.
    auto guard = service.download_lock.lock();
    if (!guard.ok()) return code(kInternalErrorCode);
    service.downloaded.reset();
  }
  std::optional<Release> remembered;
  {
    auto guard = service.release_lock.lock();
    if (!guard.ok()) return code(kInternalErrorCode);
    // Copied under the lock, so the long work below uses one fixed release even if last_release
    // changes meanwhile.
    remembered = service.last_release;
  }
  if (!remembered) return code("NO_UPDATE");
  const Release& release = *remembered;
  ARDUN_TRY(validate_release(release, config.site_base));
  if (release.installer_type == "zip") return code("MANUAL_INSTALL");
  ARDUN_ASSIGN(MinisignSignature sig, decode_update_signature(release.signature));
  ARDUN_ASSIGN(MinisignPublicKey key, load_update_public_key(config.embedded_config));

  auto data = env.data_folder ? env.data_folder() : Result<std::filesystem::path>(err("no data folder"));
  if (!data.ok()) return code("DISK_ERROR");
  const std::filesystem::path updates = *data / kUpdatesFolderName;
  std::error_code ec;
  std::filesystem::create_directories(updates, ec);
  if (ec || !std::filesystem::is_directory(updates, ec)) return code("DISK_ERROR");
  sweep_stale_download_folders(updates, env.clock->system_now());
  ARDUN_ASSIGN(std::filesystem::path dir, make_private_folder(updates));
  TempDirGuard folder(dir);  // removed on every failure from here on

  auto client = build_service_http_client(config, kDownloadTimeoutSeconds);
  if (!client.ok()) return code(kNetworkErrorCode);
  auto request = ServiceRequest::get(release.download_url);
  request.header("Accept-Encoding", "identity");  // the bytes exactly as they were signed
  auto reply = client->send(request);
  if (!reply.ok() || reply->status() != 200) return code("DOWNLOAD_FAILED");
  auto declared = reply->content_length();
  if (!declared.ok()) return code("DOWNLOAD_FAILED");
  // A reply without a declared length passes here; the byte count in stream_installer_download
  // then decides.
  if (*declared && **declared != release.file_size) return code("SIZE_MISMATCH");

  const std::filesystem::path part = dir / kPartialInstallerName;
  // O_EXCL insists on creating the file, so an entry already at that path is an error and is not
  // written through.
  Fd file(::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.get() < 0) return code("DISK_ERROR");
  ARDUN_TRY(stream_installer_download([&reply] { return reply->read_chunk(); }, file.get(), release.file_size, sig,
                                      key, channel));
  // Late write errors can surface in fsync or close, so both must succeed before the file gets its
  // final name.
  if (::fsync(file.get()) != 0 || file.close() != 0) return code("DISK_ERROR");
  const std::filesystem::path installer = dir / ("installer." + release.installer_type);
  if (::rename(part.c_str(), installer.c_str()) != 0) return code("DISK_ERROR");
  send_update_progress(channel, release.file_size, release.file_size, "verified");

  auto guard = service.download_lock.lock();
  if (!guard.ok()) return code(kInternalErrorCode);  // the folder goes with `folder`
  // folder.release() passes the folder from the guard to the stored download, so it is no longer
  // deleted on return.
  service.downloaded.emplace(installer, folder.release(), release);
  return {};
}

}  // namespace ardun::updates
