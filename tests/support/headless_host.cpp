/*
 * Runs the host as a child process and turns its output into state a test can wait on. Bytes go
 * from the pipe through pump into buffer_, and take_line files complete lines by type into the
 * reply and answer maps, the event and opened lists or a flag. There is no reader thread: output
 * is read while the test is inside a wait, a listing call or reap. The waits for particular output
 * run wait_until, which repeats pump until its condition holds, the output ends or time runs out.
 */
#include "support/headless_host.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace ardun::testing {

using SteadyClock = std::chrono::steady_clock;

namespace {

// Accepts both spellings, "--local-base" and "--local-base=DIR", but not a longer flag that merely
// starts with the same letters.
bool has_flag(const std::vector<std::string>& flags, const std::string& flag) {
  return std::any_of(flags.begin(), flags.end(),
                     [&](const std::string& f) { return f == flag || f.starts_with(flag + "="); });
}

// The map key is the id's JSON text, so the number 7 and the string "7" stay different keys.
std::string id_key(const Json& id) { return id.dump(); }

}  // namespace

HeadlessHost::HeadlessHost(std::vector<std::string> flags) : HeadlessHost(std::move(flags), Options{}) {}

HeadlessHost::HeadlessHost(std::vector<std::string> flags, Options options) { start(std::move(flags), options); }

void HeadlessHost::start(std::vector<std::string> flags, const Options& options) {
  std::vector<std::string> argv = {headless_binary()};
  if (!has_flag(flags, "--roaming-base")) {
    std::filesystem::create_directories(roaming_base());
    argv.insert(argv.end(), {"--roaming-base", options.roaming ? roaming_base().string() : "none"});
  }
  if (!has_flag(flags, "--local-base")) {
    std::filesystem::create_directories(local_base());
    argv.insert(argv.end(), {"--local-base", options.local ? local_base().string() : "none"});
  }
  argv.insert(argv.end(), flags.begin(), flags.end());

  int in_pipe[2], out_pipe[2];
  // Close-on-exec keeps the child from inheriting the parent's pipe ends. If it held a copy of its
  // own stdin's write end, closing in_fd_ would never give it an end of input. The copies made by
  // dup2 on 0 and 1 do not carry the flag.
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  std::string err_path = (dir_.path() / "host-stderr.txt").string();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args;
  // These pointers lead into the strings of argv, which must stay unchanged until the spawn call
  // returns.
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends. With out_pipe[1] still open here, read would never report
  // the end of output after the host has gone.
  close(in_pipe[0]);
  close(out_pipe[1]);
  in_fd_ = in_pipe[1];
  out_fd_ = out_pipe[0];
  // posix_spawn returns the error number instead of setting errno. A pid_ of -1 makes reap and the
  // destructor treat the process as already gone.
  if (rc != 0) {
    pid_ = -1;
    ADD_FAILURE() << "could not start " << argv[0] << ": " << std::strerror(rc);
    return;
  }
  if (options.wait_ready && !wait_until([&] { return ready_; }, kTimeout))
    ADD_FAILURE() << "the headless host did not report ready; stderr:\n" << stderr_text();
  if (options.wait_ready && ready_ && options.settle_startup) settle_startup_restore();
}

// Moves the start-up events out of events_ into startup_events_, up to and including the first
// that is not "loading" and two at most. With "loading" followed by another state, both move; a
// later account event stays visible to the test.
void HeadlessHost::settle_startup_restore() {
  // Its last event is the first maker status that is no longer "loading".
  auto settled = [&] {
    for (const auto& e : events_)
      if (e.name == kProductAccountEvent && e.payload.value("state", "") != "loading") return true;
    return false;
  };
  if (!wait_until(settled, kTimeout)) {
    ADD_FAILURE() << "the start-up restore of the maker account did not end; stderr:\n" << stderr_text();
    return;
  }
  std::size_t taken = 0;
  for (std::size_t i = 0; i < events_.size() && taken < 2; ++i) {
    if (events_[i].name != kProductAccountEvent) continue;
    startup_events_.push_back(events_[i]);
    const bool last = events_[i].payload.value("state", "") != "loading";
    events_.erase(events_.begin() + static_cast<std::ptrdiff_t>(i));
    // events_ and events_taken_ are parallel, so both lose the same index. Stepping i back
    // revisits the slot that the next element moved into; at 0 the unsigned value wraps and the
    // loop's ++i brings it back to 0.
    events_taken_.erase(events_taken_.begin() + static_cast<std::ptrdiff_t>(i));
    --i;
    ++taken;
    if (last) break;
  }
  // Takes out as many account event lines as were moved above, oldest first, so that lines()
  // agrees with events().
  for (std::size_t i = 0, left = startup_events_.size(); i < lines_.size() && left > 0; ++i) {
    if (lines_[i].value("type", "") == "event" && lines_[i].value("name", "") == kProductAccountEvent) {
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
      --i;
      --left;
    }
  }
}

HeadlessHost::~HeadlessHost() {
  // Closing stdin comes first, as it is the host's signal to end. out_fd_ stays open until last
  // because reap still reads from it.
  if (in_fd_ >= 0) close(in_fd_);
  in_fd_ = -1;
  if (pid_ > 0 && !reaped_) {
    // Give it a moment to end by itself, then make sure it does.
    if (!reap(SteadyClock::now() + std::chrono::seconds(5))) {
      kill(pid_, SIGKILL);
      reap(SteadyClock::now() + std::chrono::seconds(5));
    }
  }
  if (out_fd_ >= 0) close(out_fd_);
}

// Returns true when there is no process left to wait for, including when waitpid fails, in which
// case status_ keeps its earlier value. Between checks it pumps for up to 10 ms; after the end of
// output pump returns at once, so a short sleep keeps the loop from spinning.
bool HeadlessHost::reap(SteadyClock::time_point deadline) {
  if (pid_ <= 0 || reaped_) return true;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return true;
    }
    if (r < 0 && errno != EINTR) {
      reaped_ = true;
      return true;
    }
    if (SteadyClock::now() >= deadline) return false;
    // Keep reading meanwhile, so a host blocked on a full pipe can finish.
    if (!pump(std::min(deadline, SteadyClock::now() + std::chrono::milliseconds(10))))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Does not fail the test, unlike kill_child. Setting eof_ stops further reading, so later waits
// end at once with what has already arrived.
void HeadlessHost::kill_now() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    reap(SteadyClock::now() + std::chrono::seconds(5));
  }
  eof_ = true;
}

void HeadlessHost::kill_child(const std::string& why) {
  ADD_FAILURE() << "headless host: " << why << "; killing it. stderr:\n" << stderr_text();
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    reap(SteadyClock::now() + std::chrono::seconds(5));
  }
  eof_ = true;
}

// Returns true after at least one complete line and also when the deadline passes, so callers must
// check their own condition. Half a line stays in buffer_ and reading goes on: a chunk ending in
// {"type":"rea waits there for its newline.
bool HeadlessHost::pump(SteadyClock::time_point deadline) {
  if (out_fd_ < 0 || eof_) return false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    pollfd p{out_fd_, POLLIN, 0};
    // A deadline in the past is clamped to 0, so poll looks without blocking. A negative value
    // would make it wait without limit.
    int n = poll(&p, 1, static_cast<int>(std::max<long long>(0, left)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;
    char chunk[4096];
    ssize_t got = read(out_fd_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      eof_ = true;
      if (!buffer_.empty()) {
        ADD_FAILURE() << "headless host: output ended inside a line: " << buffer_;
        buffer_.clear();
      }
      return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(got));
    std::size_t nl;
    bool took = false;
    while ((nl = buffer_.find('\n')) != std::string::npos) {
      std::string text = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      take_line(text);
      took = true;
    }
    if (took) return true;
  }
}

void HeadlessHost::take_line(const std::string& text) {
  Json line;
  try {
    line = Json::parse(text);
  } catch (const Json::exception&) {
    ADD_FAILURE() << "headless host printed a line that is not JSON: " << text;
    return;
  }
  if (!line.is_object() || !line.contains("type") || !line["type"].is_string()) {
    ADD_FAILURE() << "headless host printed a line without a type: " << text;
    return;
  }
  // Checked before this line can set exit_line_ itself, so the exit line does not count as coming
  // after the exit.
  if (exit_line_) line_after_exit_ = true;
  lines_.push_back(line);
  const std::string type = line["type"];
  if (type == "ready") {
    ready_ = true;
  } else if (type == "reply") {
    HostReply r;
    r.received = true;
    r.id = line.value("id", Json());
    r.ok = line.value("ok", false);
    if (r.ok) {
      r.value = line.value("value", Json());
      // The value is the reply's last member.
      static constexpr std::string_view kValueKey = R"(,"ok":true,"value":)";
      // Cuts the value from the raw text, since dumping the parsed value again could change its
      // form. For {"type":"reply","id":3,"ok":true,"value":[1,2]} the key starts at 22 and is 19
      // long, so 47 - 22 - 19 - 1 = 5 characters remain: [1,2].
      if (auto at = text.find(kValueKey); at != std::string::npos && text.back() == '}')
        r.value_text = text.substr(at + kValueKey.size(), text.size() - at - kValueKey.size() - 1);
    } else if (line.contains("error") && line["error"].is_string()) r.error = line["error"];
    r.line = line;
    replies_[id_key(r.id)] = std::move(r);
  } else if (type == "host") {
    HostAnswer a;
    a.received = true;
    a.value = line.value("value", Json());
    if (line.contains("error") && line["error"].is_string()) a.error = line["error"].get<std::string>();
    answers_[id_key(line.value("id", Json()))] = std::move(a);
  } else if (type == "event") {
    events_.push_back({line.value("window", ""), line.value("name", ""), line.value("payload", Json())});
    events_taken_.push_back(false);
  } else if (type == "opened") {
    opened_.push_back(line.contains("url") ? line.value("url", "") : line.value("folder", ""));
  } else if (type == "serving") {
    serving_url_ = line.value("url", "");
  } else if (type == "exit") {
    // A missing code is stored as -1, so the exit line still counts as having come.
    exit_line_ = line.value("code", -1);
  } else {
    ADD_FAILURE() << "headless host printed a line of unknown type: " << text;
  }
}

// The condition is tested before any reading, so something that arrived during an earlier wait is
// found at once. It is tested again at the end of output and at the deadline, because the last
// pump may have brought the line.
template <class Pred>
bool HeadlessHost::wait_until(Pred done, Duration timeout) {
  auto deadline = SteadyClock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (!pump(deadline)) return done();
    if (SteadyClock::now() >= deadline) return done();
  }
}

void HeadlessHost::send_line(const std::string& line) {
  if (in_fd_ < 0) {
    ADD_FAILURE() << "headless host: stdin is closed";
    return;
  }
  std::string data = line + "\n";
  std::size_t off = 0;
  // A pipe may accept part of the data, so the loop goes on from the first byte not yet written.
  while (off < data.size()) {
    ssize_t n = write(in_fd_, data.data() + off, data.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ADD_FAILURE() << "headless host: write to stdin failed: " << std::strerror(errno);
      return;
    }
    off += static_cast<std::size_t>(n);
  }
}

Json HeadlessHost::send_invoke(const std::string& window, const std::string& cmd, const Json& args,
                               const Json& extra) {
  Json id = next_id();
  Json line = {{"id", id}, {"window", window}, {"cmd", cmd}, {"args", args}};
  // Members of extra replace those set above. An "id" given there changes the line sent but not
  // the id returned.
  for (auto it = extra.begin(); it != extra.end(); ++it) line[it.key()] = it.value();
  send_line(to_json_text(line));
  return id;
}

// Replies to other ids that come in meanwhile are stored too, so several invocations can be sent
// first and awaited in any order. The reply stays in the map, and a second wait for the same id
// returns it again.
HostReply HeadlessHost::wait_reply(const Json& id, Duration timeout) {
  std::string key = id_key(id);
  if (!wait_until([&] { return replies_.contains(key); }, timeout)) {
    kill_child("no reply for id " + key);
    return {};
  }
  return replies_[key];
}

HostReply HeadlessHost::invoke(const std::string& window, const std::string& cmd, const Json& args,
                               Duration timeout) {
  return wait_reply(send_invoke(window, cmd, args), timeout);
}

Json HeadlessHost::send_host(const std::string& op, const Json& members) {
  Json id = next_id();
  Json line = members.is_object() ? members : Json::object();
  // Set after copying members, so the id and the operation win over members of the same names.
  line["id"] = id;
  line["host"] = op;
  send_line(to_json_text(line));
  return id;
}

HostAnswer HeadlessHost::wait_host(const Json& id, Duration timeout) {
  std::string key = id_key(id);
  if (!wait_until([&] { return answers_.contains(key); }, timeout)) {
    kill_child("no answer to host request " + key);
    return {};
  }
  return answers_[key];
}

HostAnswer HeadlessHost::host(const std::string& op, const Json& members, Duration timeout) {
  return wait_host(send_host(op, members), timeout);
}

bool HeadlessHost::idle(Duration timeout) {
  HostAnswer a = host("idle", Json::object(), timeout);
  return a.received && !a.error;
}

std::vector<HostEvent> HeadlessHost::events() {
  pump(SteadyClock::now());
  return events_;
}

// Scans from the oldest event and marks the match as taken. Waiting for one name does not use up
// events of another, and events() still lists the taken ones.
std::optional<HostEvent> HeadlessHost::wait_for_event(const std::string& name, Duration timeout) {
  std::optional<std::size_t> found;
  wait_until(
      [&] {
        for (std::size_t i = 0; i < events_.size(); ++i)
          if (!events_taken_[i] && events_[i].name == name) {
            found = i;
            return true;
          }
        return false;
      },
      timeout);
  if (!found) return std::nullopt;
  events_taken_[*found] = true;
  return events_[*found];
}

std::vector<std::string> HeadlessHost::opened() {
  pump(SteadyClock::now());
  return opened_;
}

std::optional<std::string> HeadlessHost::wait_for_opened(Duration timeout) {
  if (!wait_until([&] { return opened_taken_ < opened_.size(); }, timeout)) return std::nullopt;
  // opened_taken_ counts the entries already handed out, so successive waits walk the list in
  // arrival order.
  return opened_[opened_taken_++];
}

std::vector<Json> HeadlessHost::lines() {
  pump(SteadyClock::now());
  return lines_;
}

bool HeadlessHost::wait_for_exit(Duration timeout) { return reap(SteadyClock::now() + timeout); }

HostExit HeadlessHost::close_stdin_and_wait(Duration timeout) {
  if (in_fd_ >= 0) close(in_fd_);
  in_fd_ = -1;
  auto deadline = SteadyClock::now() + timeout;
  HostExit result;
  if (!wait_until([&] { return exit_line_.has_value(); }, timeout)) {
    // When the output has already ended there is no line left to wait for, and the host gets the
    // rest of the time to end in reap.
    if (!eof_) kill_child("no exit line after the end of stdin");
  }
  if (!reap(deadline)) {
    kill_child("did not end after its exit line");
  } else {
    result.exited = true;
  }
  // Whatever is still in the pipe belongs to the run.
  for (;;) {
    // The process may be gone while the pipe still holds output. Draining it before the result is
    // filled in lets a line after the exit line clear exit_line_last.
    pollfd p{out_fd_, POLLIN, 0};
    if (eof_ || out_fd_ < 0 || poll(&p, 1, 0) <= 0 || !pump(SteadyClock::now())) break;
  }
  result.status = status_;
  result.exit_line = exit_line_;
  result.exit_line_last = exit_line_.has_value() && !line_after_exit_;
  return result;
}

// Reads the file afresh, so while the host runs this is what it has written so far.
std::string HeadlessHost::stderr_text() const {
  std::ifstream in(dir_.path() / "host-stderr.txt");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace ardun::testing
