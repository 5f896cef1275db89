#pragma once
// Installer starts and front-end channels of the headless platform, as records a test
// can read.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace ardun::platform::headless {

// Appends one compact JSON line per start to a log file:
//   {"kind":"shell_open","verb":V,"file":P,"parameters":S,"show":"SW_SHOWNORMAL"}
//   {"kind":"spawn","program":P,"argv":[...],"flags":"CREATE_NO_WINDOW"}
// Without a log every start fails; `fail_next` fails the next one. Environment
// variables are this process's own.
class RecordingInstallerLauncher : public InstallerLauncher {
 public:
  explicit RecordingInstallerLauncher(std::optional<std::filesystem::path> log) : log_(std::move(log)) {}
  Status shell_open(const std::string& verb, const std::string& file, const std::string& parameters) override;
  Status spawn_no_window(const std::string& program, const std::vector<std::string>& arguments) override;
  std::optional<std::string> environment(const std::string& name) override;
  void fail_next();

 private:
  Status record(const OrderedJson& line);
  std::mutex m_;
  std::optional<std::filesystem::path> log_;
  bool fail_next_ = false;
};

// Channels by the id the caller chose; every message is kept, in order. A closed channel
// fails later sends.
class RecordedChannels {
 public:
  // Also hands every message to `tap` (null for none), on the sending thread.
  using Tap = std::function<void(std::uint64_t id, const OrderedJson& message)>;
  std::shared_ptr<Channel> open(std::uint64_t id, Tap tap = nullptr);
  std::vector<OrderedJson> messages(std::uint64_t id);
  void close(std::uint64_t id);

 private:
  class Recorded;
  Status deliver(std::uint64_t id, const OrderedJson& message, const Tap& tap);
  std::mutex m_;
  std::map<std::uint64_t, std::vector<OrderedJson>> messages_;
  std::set<std::uint64_t> closed_;
};

}  // namespace ardun::platform::headless
