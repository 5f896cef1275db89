// Runs against a real Secret Service: scripts/with-keyring starts one in a private session
// bus and sets ARDUN_SECRET_SERVICE_AVAILABLE=1, and then these tests must run.
#include "platform/linux/secret_service_backend.hpp"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "google_tasks/credential_store.hpp"
#include "support/test_paths.hpp"

// POSIX leaves it to the program to declare environ. run_probe_child copies it for the child.
extern char** environ;

using namespace ardun;
using platform::linux_desktop::SecretServiceBackend;

namespace {

// The single text expected for an over-long value, an undecodable blob and an unreachable service
// alike.
const std::string kUnavailable = "无法访问系统安全凭据存储；未使用明文文件保存凭据，请稍后重试。";
// Its presence alone turns this binary into the probe child. The value is not looked at.
constexpr const char* kProbeVariable = "ARDUN_SECRET_SERVICE_PROBE";

bool service_expected() {
  const char* v = std::getenv("ARDUN_SECRET_SERVICE_AVAILABLE");
  return v && std::string(v) == "1";
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so in a helper
// function it would end the helper and let the test run on.
#define REQUIRE_SECRET_SERVICE()                                                          \
  do {                                                                                    \
    if (!service_expected()) GTEST_SKIP() << "no Secret Service: run under scripts/with-keyring"; \
  } while (0)

// A user name no other test process uses.
std::string unique_user(const char* what) {
  // The process id keeps test processes running at the same time apart, and the word passed in
  // keeps the tests of one process apart.
  return std::string("ardun_test_") + what + "_" + std::to_string(::getpid());
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// In a child started with ARDUN_SECRET_SERVICE_PROBE set: one line per answer, then exit.
// Runs before main so the child does nothing else.
int run_probe() {
  // Goes on after a failed call, so that all four answers are printed even when the first one
  // already finds no service.
  SecretServiceBackend backend;
  auto e = *open_credential_entry("ardun_probe");
  auto read = read_credential(&backend, e);
  std::printf("read %s\n", read.ok() ? "ok" : read.error().c_str());
  auto write = write_credential_verified(&backend, e, "value");
  std::printf("write %s\n", write.ok() ? "ok" : write.error().c_str());
  auto del = delete_credential(&backend, e);
  std::printf("delete %s\n", del.ok() ? "ok" : del.error().c_str());
  auto plain = write_credential_plain(&backend, e, "value");
  // 41 is the length of "Couldn't access platform secure storage: " with its final space. The
  // detail that follows is cut off so that the parent can compare the line exactly.
  std::printf("plain %s\n", plain.ok() ? "ok" : plain.error().substr(0, 41).c_str());
  // std::_Exit does not flush stdio, and output to a pipe is buffered, so without this the parent
  // could read nothing.
  std::fflush(stdout);
  return 0;
}

// Initialising this constant is what runs the probe, before main and so before any test starts. In
// the normal run the variable is unset and the constant is just false.
const bool kProbeChild = [] {
  if (std::getenv(kProbeVariable)) std::_Exit(run_probe());
  return false;
}();

// Runs this binary as the probe child with the session bus pointed at `bus_address`.
std::string run_probe_child(const std::string& bus_address) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    // Both variables are dropped before the new ones are added. With two entries of one name it
    // would be unclear which the child sees.
    if (s.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0 || s.rfind(kProbeVariable, 0) == 0) continue;
    env_text.push_back(s);
  }
  env_text.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_address);
  env_text.push_back(std::string(kProbeVariable) + "=1");
  // The pointers lead into the strings of env_text, so they are taken only after its last
  // push_back, as growth could move the strings. env_text also has to live until the spawn.
  std::vector<char*> envp;
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);

  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "pipe failed";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::string self = "/proc/self/exe";
  // Only the program name is passed on, so test flags given to the parent do not reach the child.
  char* argv[] = {self.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (rc != 0) {
    ::close(pipe_fds[0]);
    return "spawn failed";
  }
  // The parent's write end is closed by now, so the read loop ends once the child has exited.
  // Reading comes before waitpid, as a child blocked on a full pipe would never exit.
  std::string out;
  char buf[512];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The added words make the caller's exact comparison fail even if the printed lines were right.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += "child failed";
  return out;
}

}  // namespace

TEST(SecretService, RoundTripReplacesAndDeletes) {
  REQUIRE_SECRET_SERVICE();
  SecretServiceBackend backend;
  auto e = *open_credential_entry(unique_user("round_trip"));
  // Clears anything left under this name and shows that deleting works whether or not the entry
  // exists.
  ASSERT_TRUE(delete_credential(&backend, e).ok());
  ASSERT_TRUE(write_credential_verified(&backend, e, "first-value").ok());
  ASSERT_TRUE(write_credential_verified(&backend, e, "second-value").ok());
  auto back = read_credential(&backend, e);
  ASSERT_TRUE(back.ok()) << back.error();
  ASSERT_TRUE(back->has_value());
  EXPECT_EQ(**back, "second-value");

  ASSERT_TRUE(delete_credential(&backend, e).ok());
  back = read_credential(&backend, e);
  ASSERT_TRUE(back.ok());
  EXPECT_FALSE(back->has_value());
  EXPECT_TRUE(delete_credential(&backend, e).ok()) << "deleting an absent entry succeeds";
}

TEST(SecretService, EmptyTextIsStoredNotAbsent) {
  REQUIRE_SECRET_SERVICE();
  SecretServiceBackend backend;
  auto e = *open_credential_entry(unique_user("empty"));
  ASSERT_TRUE(write_credential_verified(&backend, e, "").ok());
  // Looks beneath the text functions at the raw blob: an empty text has to be a stored blob of
  // size 0, not a missing entry.
  auto blob = backend.read_blob(e.target_name);
  ASSERT_TRUE(blob.ok());
  ASSERT_TRUE(blob->has_value());
  EXPECT_EQ((*blob)->size(), 0u);
  auto back = read_credential(&backend, e);
  ASSERT_TRUE(back.ok() && back->has_value());
  EXPECT_EQ(**back, "");
  EXPECT_TRUE(delete_credential(&backend, e).ok());
}

TEST(SecretService, NonBmpTextAtTheLimitRoundTripsAndOneMoreUnitIsRefused) {
  REQUIRE_SECRET_SERVICE();
  SecretServiceBackend backend;
  auto e = *open_credential_entry(unique_user("limit"));
  // Each character lies outside the BMP and takes a surrogate pair, so 640 of them give 640 * 4 =
  // 2560 bytes.
  const std::string at_limit = repeat("\xF0\x9F\x98\x80", 640);  // 1280 code units, 2560 bytes
  ASSERT_TRUE(write_credential_verified(&backend, e, at_limit).ok());
  auto blob = backend.read_blob(e.target_name);
  ASSERT_TRUE(blob.ok() && blob->has_value());
  EXPECT_EQ((*blob)->size(), 2560u);
  // The pair D83D DE00 in little-endian order. The explicit length keeps the zero byte from ending
  // the literal.
  EXPECT_EQ((*blob)->substr(0, 4), std::string("\x3D\xD8\x00\xDE", 4));
  EXPECT_EQ(**read_credential(&backend, e), at_limit);

  // One more letter is one more code unit, 2562 bytes in all. The read that follows checks that
  // the refusal came before the stored value was replaced.
  EXPECT_EQ(write_credential(&backend, e, at_limit + "a").error(), kUnavailable);
  EXPECT_EQ(**read_credential(&backend, e), at_limit) << "a refused write changes nothing";
  EXPECT_TRUE(delete_credential(&backend, e).ok());
}

TEST(SecretService, BlobThatIsNotUtf16TextFailsToRead) {
  REQUIRE_SECRET_SERVICE();
  SecretServiceBackend backend;
  auto e = *open_credential_entry(unique_user("corrupt"));
  // Written past the text functions, which would encode it. Three bytes cannot be split into
  // two-byte units, so the read has to fail rather than return part of the text.
  ASSERT_TRUE(backend.write_blob({e.target_name, e.user_name, "", "odd"}).ok());
  EXPECT_EQ(read_credential(&backend, e).error(), kUnavailable);
  EXPECT_TRUE(delete_credential(&backend, e).ok());
}

TEST(SecretService, NoServiceAnswersTheStorageText) {
  ardun::testing::TempDir dir;
  // No socket exists at this path in the new folder, so the test needs no running service and has
  // no skip. A child is used so that the changed bus address stays out of this process.
  std::string out = run_probe_child("unix:path=" + (dir.path() / "no-bus-here").string());
  // The plain write answers with the platform's own error text, while the other three calls give
  // the message meant for the user.
  EXPECT_EQ(out, "read " + kUnavailable + "\nwrite " + kUnavailable + "\ndelete " + kUnavailable +
                     "\nplain Couldn't access platform secure storage: \n");
}
