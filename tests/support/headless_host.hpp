#pragma once
// Drives build/ardun-headless from a test: starts it on fresh folders, sends invocations
// and host requests as JSON lines and reads what it prints, always with a time-out. A
// wait for a reply, a host answer or the exit that times out fails the test and kills
// the host, so no test can hang on it. Use from one thread.
//
//   HeadlessHost host({"--google-base", fake.base()});
//   auto r = host.invoke("main", "sync_cached_snapshot");
//   ASSERT_TRUE(r.ok) << r.error;
//   host.idle();
//   auto exit = host.close_stdin_and_wait();
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "support/test_paths.hpp"

namespace ardun::testing {

inline constexpr const char* kProductAccountEvent = "ardun://product-account-changed";

struct HostReply {
  bool received = false;  // false: no reply in time
  Json id;
  bool ok = false;
  Json value;         // the result on success
  std::string error;  // the error text on failure
  Json line;          // the whole line as printed
  std::string value_text;  // the result exactly as printed (member order kept)
};

struct HostEvent {
  std::string window;
  std::string name;
  Json payload;
};

struct HostAnswer {
  bool received = false;
  Json value;                  // on success
  std::optional<std::string> error;  // a refused host request
};

struct HostExit {
  bool exited = false;            // the process ended in time (killed otherwise)
  int status = -1;                // its exit status, -1 when it ended by a signal
  std::optional<int> exit_line;   // the code of the exit line, if one came
  bool exit_line_last = false;    // nothing came after it
};

class HeadlessHost {
 public:
  using Duration = std::chrono::milliseconds;
  static constexpr Duration kTimeout{20000};

  struct Options {
    bool roaming = true;     // false: --roaming-base none
    bool local = true;       // false: --local-base none
    bool wait_ready = true;  // wait for the ready line (fails the test when it does not come)
    // Then wait for the maker account's start-up restore to end, and keep its events out
    // of events() and lines() (they are in startup_events()).
    bool settle_startup = true;
  };

  // Adds --roaming-base and --local-base on this host's own temporary folders unless
  // `flags` already has them.
  explicit HeadlessHost(std::vector<std::string> flags = {});
  HeadlessHost(std::vector<std::string> flags, Options options);
  ~HeadlessHost();
  HeadlessHost(const HeadlessHost&) = delete;
  HeadlessHost& operator=(const HeadlessHost&) = delete;

  bool ready() const { return ready_; }
  // The maker status events of the start-up restore (with `settle_startup`).
  const std::vector<HostEvent>& startup_events() const { return startup_events_; }
  // With --serve-frontend: the page's address from the serving line.
  const std::optional<std::string>& serving_url() const { return serving_url_; }
  std::filesystem::path roaming_base() const { return dir_.path() / "roaming"; }
  std::filesystem::path local_base() const { return dir_.path() / "local"; }
  const std::filesystem::path& temp_dir() const { return dir_.path(); }

  // Sends an invocation and returns its id; `extra` members are merged into the line.
  Json send_invoke(const std::string& window, const std::string& cmd, const Json& args = Json::object(),
                   const Json& extra = Json::object());
  HostReply wait_reply(const Json& id, Duration timeout = kTimeout);
  HostReply invoke(const std::string& window, const std::string& cmd, const Json& args = Json::object(),
                   Duration timeout = kTimeout);

  Json send_host(const std::string& op, const Json& members = Json::object());
  HostAnswer wait_host(const Json& id, Duration timeout = kTimeout);
  HostAnswer host(const std::string& op, const Json& members = Json::object(), Duration timeout = kTimeout);
  // True once no command is outstanding.
  bool idle(Duration timeout = kTimeout);

  void send_line(const std::string& line);

  // What has arrived so far (reads whatever is waiting first). The waits return the
  // next matching line not returned by an earlier wait; on time-out they return nothing
  // and leave the host running, so they also serve to check that something did not
  // happen.
  std::vector<HostEvent> events();
  std::optional<HostEvent> wait_for_event(const std::string& name, Duration timeout = kTimeout);
  std::vector<std::string> opened();
  std::optional<std::string> wait_for_opened(Duration timeout = kTimeout);
  std::vector<Json> lines();

  // Waits for the process to end by itself, stdin left open; false on time-out (the host
  // goes on running).
  bool wait_for_exit(Duration timeout = kTimeout);
  // Ends stdin, waits for the exit line and the process.
  HostExit close_stdin_and_wait(Duration timeout = kTimeout);
  std::string stderr_text() const;
  // Ends the process at once (SIGKILL), as a crash or power loss would.
  void kill_now();

 private:
  void start(std::vector<std::string> flags, const Options& options);
  void settle_startup_restore();
  // Reads what is available until `deadline`, or only what is waiting when past it.
  // Returns false at the end of output.
  bool pump(std::chrono::steady_clock::time_point deadline);
  void take_line(const std::string& text);
  template <class Pred>
  bool wait_until(Pred done, Duration timeout);
  void kill_child(const std::string& why);
  bool reap(std::chrono::steady_clock::time_point deadline);
  Json next_id() { return Json(next_id_++); }

  TempDir dir_;
  pid_t pid_ = -1;
  int in_fd_ = -1;
  int out_fd_ = -1;
  bool eof_ = false;
  bool ready_ = false;
  bool reaped_ = false;
  int status_ = -1;
  std::int64_t next_id_ = 1;
  std::string buffer_;
  std::vector<Json> lines_;
  std::map<std::string, HostReply> replies_;  // by id text
  std::map<std::string, HostAnswer> answers_;
  std::vector<HostEvent> events_;
  std::vector<HostEvent> startup_events_;
  std::vector<bool> events_taken_;
  std::vector<std::string> opened_;
  std::size_t opened_taken_ = 0;
  std::optional<int> exit_line_;
  std::optional<std::string> serving_url_;
  bool line_after_exit_ = false;
};

}  // namespace ardun::testing
