/*
 * Checks that one process holds a runtime folder and application id at a time, and that later
 * claims are handed over to it. The tests make a temporary runtime folder, claim it with a
 * callback that counts hand-overs, then claim again or connect to the Unix socket by hand. What
 * matters is who became the instance and how far the count rose. The count is waited for and not
 * read straight after a claim, since the callback may run after the claiming call has returned.
 */
#include "platform/linux/single_instance.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "support/test_paths.hpp"

namespace ardun::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;

// The callback keeps a bare pointer to its Counter, so the Counter must outlive the listener that
// holds the callback. The tests get this by declaring the Counter before the claim, because locals
// are destroyed in reverse order.
struct Counter {
  std::mutex m;
  std::condition_variable cv;
  int count = 0;
  std::function<void()> callback() {
    return [this] {
      std::lock_guard l(m);
      ++count;
      cv.notify_all();
    };
  }
  // Returns at once if the count has already reached n, so a hand-over that came before the call
  // is not missed. It gives up with false after 20 s. A higher count also passes, so a test that
  // needs an exact number must read count itself under the lock.
  bool wait_for(int n) {
    std::unique_lock l(m);
    return cv.wait_for(l, std::chrono::seconds(20), [&] { return count >= n; });
  }
};

// The mode is set by a separate chmod because create_directories leaves it to the umask. Without
// 0700 a claim is refused, as the test with the 0755 folder shows.
fs::path private_dir(const testing::TempDir& dir) {
  fs::path r = dir.path() / "run";
  fs::create_directories(r);
  chmod(r.c_str(), 0700);
  return r;
}

TEST(SingleInstance, ASecondClaimHandsOverToTheFirst) {
  testing::TempDir dir;
  fs::path runtime = private_dir(dir);
  Counter first;
  auto primary = claim_single_instance(runtime, "com.korvanta.ardun", first.callback());
  ASSERT_TRUE(primary.ok()) << primary.error();
  ASSERT_FALSE(primary->handed_over());

  // The claim makes its own subfolder, named after the id, and that must be closed to other users
  // as well.
  struct stat st {};
  ASSERT_EQ(lstat((runtime / "com.korvanta.ardun").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(primary->listener->socket_path(), runtime / "com.korvanta.ardun/instance.sock");

  // Two rounds show that the listener goes on serving after its first hand-over. The count is
  // cumulative, so round 1 waits for 1 and round 2 for 2.
  for (int i = 1; i <= 2; ++i) {
    Counter unused;
    auto second = claim_single_instance(runtime, "com.korvanta.ardun", unused.callback());
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_TRUE(second->handed_over());
    EXPECT_TRUE(first.wait_for(i));
  }

  // Once the first instance ends, the next launch runs as the instance.
  primary->listener->stop();
  // The primary object is still in scope here, so it is stop() that frees the place and not its
  // destruction.
  Counter next;
  auto again = claim_single_instance(runtime, "com.korvanta.ardun", next.callback());
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_FALSE(again->handed_over());
}

// A client that trickles bytes is read on its own and cut off at a short bound, so a real
// second launch meanwhile is answered at once.
TEST(SingleInstance, ASlowClientDoesNotHoldUpASecondLaunch) {
  testing::TempDir dir;
  fs::path runtime = private_dir(dir);
  Counter first;
  auto primary = claim_single_instance(runtime, "com.korvanta.ardun", first.callback());
  ASSERT_TRUE(primary.ok()) << primary.error();

  int slow = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(slow, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, primary->listener->socket_path().c_str());
  ASSERT_EQ(::connect(slow, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::atomic<bool> cut_off{false};
  std::thread trickle([&] {
    // A byte every 900 ms for up to 7 s, until the instance answers and closes.
    for (int i = 0; i < 8; ++i) {
      if (::send(slow, "s", 1, MSG_NOSIGNAL) != 1) break;
      pollfd p{slow, POLLIN, 0};
      // poll serves as the pause between two bytes and as the watch for the end: it gives 0 after
      // 900 ms of silence and more than 0 once the instance answers or hangs up.
      if (::poll(&p, 1, 900) > 0) {
        cut_off = true;
        break;
      }
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the slow client is being read

  Counter unused;
  auto second = claim_single_instance(runtime, "com.korvanta.ardun", unused.callback());
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_TRUE(second->handed_over());
  // The join has to come before the descriptor is closed, since the thread still sends and polls
  // on it.
  trickle.join();
  ::close(slow);
  EXPECT_TRUE(cut_off) << "the trickling client was read as long as it sent";
  // One real launch and a count of two: the client that was cut off is counted as a hand-over too.
  EXPECT_TRUE(first.wait_for(2));
}

TEST(SingleInstance, RefusesARuntimeFolderThatIsNotPrivate) {
  testing::TempDir dir;
  fs::path open = dir.path() / "open";
  fs::create_directories(open);
  chmod(open.c_str(), 0755);
  EXPECT_FALSE(claim_single_instance(open, "com.korvanta.ardun", nullptr).ok());
  EXPECT_FALSE(claim_single_instance(dir.path() / "missing", "com.korvanta.ardun", nullptr).ok());
}

TEST(SingleInstance, IgnoresConnectionsFromAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  testing::TempDir dir;
  fs::path runtime = private_dir(dir);
  Counter hand_overs;
  auto primary = claim_single_instance(runtime, "com.korvanta.ardun", hand_overs.callback());
  ASSERT_TRUE(primary.ok()) << primary.error();
  // Let the other user reach the socket, so only the peer check stands in the way.
  chmod(dir.path().c_str(), 0755);
  chmod(runtime.c_str(), 0755);
  chmod((runtime / "com.korvanta.ardun").c_str(), 0755);
  chmod(primary->listener->socket_path().c_str(), 0777);

  pid_t pid = fork();
  if (pid == 0) {
    // The group is dropped first, because after setuid the process no longer has the right to
    // change it. The child leaves through _exit so that it runs none of the parent's destructors
    // or test reporting, and its codes 2, 3 and 4 tell which step failed.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, primary->listener->socket_path().c_str(), sizeof addr.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(3);
    // The instance may already have closed the connection: no SIGPIPE for that.
    (void)!send(fd, "show\n", 5, MSG_NOSIGNAL);
    // Ending the sending side lets the instance see the end of the message while the child can
    // still read.
    shutdown(fd, SHUT_WR);
    char buf[8];
    // The instance closes without an answer.
    _exit(read(fd, buf, sizeof buf) <= 0 ? 0 : 4);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // The modes go back to 0700 first, since a claim on a folder open to others is refused.
  chmod(runtime.c_str(), 0700);
  chmod((runtime / "com.korvanta.ardun").c_str(), 0700);
  auto second = claim_single_instance(runtime, "com.korvanta.ardun", nullptr);
  ASSERT_TRUE(second.ok()) << second.error();
  ASSERT_TRUE(hand_overs.wait_for(1));
  std::lock_guard l(hand_overs.m);
  // The other user connected before this second claim, so a count of exactly 1 once that claim has
  // arrived means the earlier connection was not counted.
  EXPECT_EQ(hand_overs.count, 1);
}

}  // namespace
}  // namespace ardun::platform::linux_desktop
