#pragma once
// One running instance per user: a lock file and a UNIX socket in a private folder under
// $XDG_RUNTIME_DIR. A second launch connects, hands over and ends; the running instance
// accepts only connections from its own user and ignores what they send.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "common/result.hpp"
#include "platform/platform.hpp"

namespace ardun::platform::linux_desktop {

struct InstanceClaim;
Result<InstanceClaim> claim_single_instance(const std::filesystem::path& runtime_dir, const std::string& identifier,
                                            std::function<void()> on_hand_over);

class InstanceListener {
 public:
  ~InstanceListener();
  InstanceListener(const InstanceListener&) = delete;
  InstanceListener& operator=(const InstanceListener&) = delete;
  // Stops listening and joins the thread (tests; the application keeps it for its life).
  void stop();
  const std::filesystem::path& socket_path() const { return socket_path_; }

 private:
  friend struct SingleInstanceAccess;
  friend Result<InstanceClaim> claim_single_instance(const std::filesystem::path&, const std::string&,
                                                     std::function<void()>);
  InstanceListener() = default;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  std::filesystem::path socket_path_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
};

struct InstanceClaim {
  // Set for the running instance; null when this launch handed over.
  std::unique_ptr<InstanceListener> listener;
  bool handed_over() const { return listener == nullptr; }
};

// `runtime_dir` must be a folder of this user with mode 0700. `on_hand_over` runs on the
// listener's thread for each accepted hand-over.
Result<InstanceClaim> claim_single_instance(const std::filesystem::path& runtime_dir, const std::string& identifier,
                                            std::function<void()> on_hand_over);

// $XDG_RUNTIME_DIR when it is set and absolute.
Result<std::filesystem::path> xdg_runtime_dir();

// The single instance in a runtime folder (normally xdg_runtime_dir()); a folder that
// could not be found leaves the application unguarded. The claim is kept for the
// object's life.
class RuntimeFolderInstance final : public SingleInstance {
 public:
  explicit RuntimeFolderInstance(Result<std::filesystem::path> runtime_dir) : runtime_dir_(std::move(runtime_dir)) {}
  std::optional<std::string> unavailable() override;
  Result<bool> claim(const std::string& identifier, std::function<void()> on_hand_over) override;

 private:
  Result<std::filesystem::path> runtime_dir_;
  std::optional<InstanceClaim> claim_;
};

}  // namespace ardun::platform::linux_desktop
