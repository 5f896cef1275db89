/*
 * Lets one process per identifier run in a runtime folder and has later launches call on it.
 * claim_single_instance tries an flock: the winner binds a socket and starts serve on a thread,
 * the loser goes through hand_over and waits for an answer. The lock, not the socket, decides who
 * is running, so it is taken before the socket is touched and given up last in
 * InstanceListener::stop. The hand-over callback runs on worker threads, one call at a time.
 */
#include "platform/linux/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace ardun::platform::linux_desktop {

namespace {

std::string os_error(const std::string& what, int code) {
  return what + ": " + std::strerror(code) + " (os error " + std::to_string(code) + ")";
}

Status check_private_folder(const std::filesystem::path& dir) {
  struct stat st {};
  // lstat does not follow a symbolic link, so a link fails the folder test. The mask 077 covers
  // group and others: mode 0700 passes, 0750 leaves 050 and is refused.
  if (::lstat(dir.c_str(), &st) != 0) return err(os_error("cannot use " + dir.string(), errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
    return err(dir.string() + " is not a folder private to this user");
  return {};
}

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& p = path.native();
  // The extra byte is the terminating zero: with Linux's 108-byte sun_path, 107 characters fit and
  // 108 are refused.
  if (p.size() + 1 > sizeof addr.sun_path) return err("the instance socket path is too long: " + p);
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  return addr;
}

// Used from both ends: serve checks the client, hand_over checks the listener. If the kernel gives
// no credentials, the peer counts as another user.
bool same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::geteuid();
}

// Waits up to `ms` for `events` on fd.
bool wait_for(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    int r = ::poll(&p, 1, ms);
    if (r < 0 && errno == EINTR) continue;
    // Also true for a hang-up or a socket error, which the read that follows then reports.
    return r > 0;
  }
}

// How long one client may take to send its message. Each client is read on its own
// thread, so one that trickles bytes holds up nobody else; a second launch waits for its
// answer longer than this (kHandOverAnswerMs).
constexpr auto kClientBound = std::chrono::milliseconds(2000);
constexpr int kHandOverAnswerMs = 10000;
// Clients read at once; more are closed unanswered until one is done.
constexpr std::size_t kMaxClients = 16;

void serve_client(int fd, const std::function<void()>& on_hand_over, std::mutex& hand_over_mutex) {
  // The content is not used: read what arrives (bounded) so the sender is not cut off.
  const auto deadline = std::chrono::steady_clock::now() + kClientBound;
  char buf[256];
  for (;;) {
    // The deadline is fixed once and the rest recomputed per read, so a client sending one byte
    // every 100 ms is still done after two seconds.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !wait_for(fd, POLLIN, static_cast<int>(left.count()))) break;
    ssize_t n = ::read(fd, buf, sizeof buf);
    // The client shuts down its writing side after the message, so a normal launch ends here at
    // once instead of using up the time.
    if (n <= 0) break;
  }
  static const char ack[] = "ok\n";
  (void)!::send(fd, ack, sizeof ack - 1, MSG_NOSIGNAL);
  ::close(fd);
  // The answer has gone out already, so the other launch does not wait for the callback. The mutex
  // keeps callbacks of several clients from overlapping.
  std::lock_guard l(hand_over_mutex);
  if (on_hand_over) on_hand_over();
}

void serve(InstanceListener* self, int listen_fd, std::atomic<bool>* stopping, std::function<void()> on_hand_over) {
  (void)self;
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Worker> workers;
  std::mutex hand_over_mutex;
  // Joins finished workers, or every worker when `all` is set. A worker sets `done` as its last
  // step, so joining it hardly delays the accept loop.
  auto reap = [&](bool all) {
    std::erase_if(workers, [&](Worker& w) {
      if (!all && !w.done->load()) return false;
      w.thread.join();
      return true;
    });
  };
  while (!stopping->load()) {
    int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // stop() shuts the listening socket down, which makes accept4 fail; the flag tells that from
      // a real error.
      if (stopping->load()) break;
      // Shortage of descriptors or memory can pass, so the loop goes on; the pause keeps it from
      // spinning meanwhile.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
      break;
    }
    // Reaping before the count gives the places of finished clients to new ones.
    reap(false);
    if (!same_user(fd) || workers.size() >= kMaxClients) {
      ::close(fd);
      continue;
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers.push_back(Worker{std::thread([fd, done, &on_hand_over, &hand_over_mutex] {
                               serve_client(fd, on_hand_over, hand_over_mutex);
                               done->store(true);
                             }),
                             done});
  }
  // Workers hold references to the callback and the mutex in this frame, so all must end before it
  // does.
  reap(true);
}

Status hand_over(const std::filesystem::path& socket_path) {
  ARDUN_ASSIGN(sockaddr_un addr, socket_address(socket_path));
  // The running instance may hold the lock a moment before it listens.
  int last_error = 0;
  // Fifty tries 100 ms apart: about five seconds before giving up.
  for (int attempt = 0; attempt < 50; ++attempt) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return err(os_error("cannot create a socket", errno));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      if (!same_user(fd)) {
        ::close(fd);
        return err("the running instance belongs to another user");
      }
      static const char msg[] = "show\n";
      (void)!::send(fd, msg, sizeof msg - 1, MSG_NOSIGNAL);
      ::shutdown(fd, SHUT_WR);
      char buf[8];
      // One byte of any value is an answer. End of input without data is not, which is what a
      // launch sees when serve closes it unanswered.
      bool answered = wait_for(fd, POLLIN, kHandOverAnswerMs) && ::read(fd, buf, sizeof buf) > 0;
      ::close(fd);
      if (!answered) return err("the running instance did not answer");
      return {};
    }
    last_error = errno;
    ::close(fd);
    // No socket file yet, or nobody listening on it, can change in a moment; other errors end the
    // tries at once.
    if (last_error != ENOENT && last_error != ECONNREFUSED) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return err(os_error("cannot reach the running instance", last_error));
}

}  // namespace

struct SingleInstanceAccess {
  static std::unique_ptr<InstanceListener> make() { return std::unique_ptr<InstanceListener>(new InstanceListener()); }
};

InstanceListener::~InstanceListener() { stop(); }

void InstanceListener::stop() {
  // The first call wins, so the destructor may follow an explicit stop().
  if (stopping_.exchange(true)) return;
  // Wakes the thread blocked in accept4. The descriptor is closed only after the join, so its
  // number cannot be reused while serve still has it. The join also waits for the workers, so do
  // not call stop() from the hand-over callback.
  if (listen_fd_ >= 0) ::shutdown(listen_fd_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlink(socket_path_.c_str());
  }
  // Closing this descriptor releases the lock. Done before the unlink above, it would let a new
  // instance bind its socket and then lose the file.
  if (lock_fd_ >= 0) ::close(lock_fd_);
  listen_fd_ = lock_fd_ = -1;
}

Result<std::filesystem::path> xdg_runtime_dir() {
  const char* value = std::getenv("XDG_RUNTIME_DIR");
  if (!value || value[0] != '/') return err("XDG_RUNTIME_DIR is not set");
  return std::filesystem::path(value);
}

Result<InstanceClaim> claim_single_instance(const std::filesystem::path& runtime_dir, const std::string& identifier,
                                            std::function<void()> on_hand_over) {
  ARDUN_TRY(check_private_folder(runtime_dir));
  std::filesystem::path dir = runtime_dir / identifier;
  // An existing folder is accepted here, and the check that follows judges its owner and mode.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return err(os_error("cannot create " + dir.string(), errno));
  ARDUN_TRY(check_private_folder(dir));

  std::filesystem::path lock_path = dir / "instance.lock";
  std::filesystem::path socket_path = dir / "instance.sock";
  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return err(os_error("cannot open " + lock_path.string(), errno));
  // The kernel drops an flock when its holder ends, even by a crash, so a leftover lock file
  // blocks nobody.
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    ::close(lock_fd);
    if (e != EWOULDBLOCK) return err(os_error("cannot lock " + lock_path.string(), e));
    ARDUN_TRY(hand_over(socket_path));
    return InstanceClaim{};
  }

  auto listener = SingleInstanceAccess::make();
  // From here the listener owns the lock: an early return below destroys it, and stop() closes the
  // descriptor.
  listener->lock_fd_ = lock_fd;
  listener->socket_path_ = socket_path;
  ARDUN_ASSIGN(sockaddr_un addr, socket_address(socket_path));
  // A socket left by an instance that ended without cleaning up; the lock says none runs.
  ::unlink(socket_path.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return err(os_error("cannot create a socket", errno));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
    int e = errno;
    ::close(fd);
    return err(os_error("cannot listen on " + socket_path.string(), e));
  }
  listener->listen_fd_ = fd;
  // serve keeps a pointer to stopping_, which stays valid because moving the unique_ptr into the
  // claim leaves the listener where it is.
  listener->thread_ = std::thread(serve, listener.get(), fd, &listener->stopping_, std::move(on_hand_over));
  InstanceClaim claim;
  claim.listener = std::move(listener);
  return claim;
}

std::optional<std::string> RuntimeFolderInstance::unavailable() {
  if (runtime_dir_.ok()) return std::nullopt;
  return runtime_dir_.error();
}

Result<bool> RuntimeFolderInstance::claim(const std::string& identifier, std::function<void()> on_hand_over) {
  if (!runtime_dir_.ok()) return err(runtime_dir_.error());
  ARDUN_ASSIGN(InstanceClaim claimed, claim_single_instance(*runtime_dir_, identifier, std::move(on_hand_over)));
  const bool running = !claimed.handed_over();
  // Keeps the listener, and with it the lock, alive after this call.
  claim_.emplace(std::move(claimed));
  return running;
}

}  // namespace ardun::platform::linux_desktop
