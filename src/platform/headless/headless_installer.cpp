/*
 * Keeps installer starts and channel messages as data instead of acting on them. Both kinds of
 * start build a JSON line and pass it to `record`, which appends it to the log. A channel handle
 * forwards each send to the `RecordedChannels` that opened it, where one mutex guards the messages
 * and the closed ids.
 */
#include "platform/headless/headless_installer.hpp"

#include <cstdlib>
#include <fstream>

namespace ardun::platform::headless {

Status RecordingInstallerLauncher::record(const OrderedJson& line) {
  std::lock_guard l(m_);
  // The exchange clears the flag as it reads it, so exactly one start fails, even when there is no
  // log.
  if (std::exchange(fail_next_, false)) return err("the launch failed");
  if (!log_) return err("no installer can be started here");
  std::ofstream out(*log_, std::ios::app | std::ios::binary);
  out << line.dump() << "\n";
  // Flushing first makes a failed write show in the stream state tested next.
  out.flush();
  if (!out) return err("cannot write the launch log");
  return {};
}

Status RecordingInstallerLauncher::shell_open(const std::string& verb, const std::string& file,
                                              const std::string& parameters) {
  OrderedJson line;
  line["kind"] = "shell_open";
  line["verb"] = verb;
  line["file"] = file;
  line["parameters"] = parameters;
  line["show"] = "SW_SHOWNORMAL";
  return record(line);
}

Status RecordingInstallerLauncher::spawn_no_window(const std::string& program, const std::vector<std::string>& arguments) {
  OrderedJson line;
  line["kind"] = "spawn";
  line["program"] = program;
  line["argv"] = arguments;
  line["flags"] = "CREATE_NO_WINDOW";
  return record(line);
}

std::optional<std::string> RecordingInstallerLauncher::environment(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

void RecordingInstallerLauncher::fail_next() {
  std::lock_guard l(m_);
  fail_next_ = true;
}

// Holds a plain pointer to its owner, so the `RecordedChannels` must outlive every handle it gave
// out.
class RecordedChannels::Recorded : public Channel {
 public:
  Recorded(RecordedChannels* owner, std::uint64_t id, Tap tap) : owner_(owner), id_(id), tap_(std::move(tap)) {}
  Status send(const OrderedJson& message) override { return owner_->deliver(id_, message, tap_); }

 private:
  RecordedChannels* owner_;
  std::uint64_t id_;
  Tap tap_;
};

std::shared_ptr<Channel> RecordedChannels::open(std::uint64_t id, Tap tap) {
  {
    std::lock_guard l(m_);
    // Creates an empty list for a new id and keeps the messages of one opened before.
    messages_[id];
  }
  return std::make_shared<Recorded>(this, id, std::move(tap));
}

Status RecordedChannels::deliver(std::uint64_t id, const OrderedJson& message, const Tap& tap) {
  {
    std::lock_guard l(m_);
    if (closed_.contains(id)) return err("the channel is closed");
    messages_[id].push_back(message);
  }
  // Called with the mutex released, so a tap may itself call `messages` or `close`.
  if (tap) tap(id, message);
  return {};
}

std::vector<OrderedJson> RecordedChannels::messages(std::uint64_t id) {
  std::lock_guard l(m_);
  auto it = messages_.find(id);
  return it == messages_.end() ? std::vector<OrderedJson>() : it->second;
}

void RecordedChannels::close(std::uint64_t id) {
  std::lock_guard l(m_);
  closed_.insert(id);
}

}  // namespace ardun::platform::headless
