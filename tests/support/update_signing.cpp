/*
 * Signs files for the update tests by running the minisign program as a child process, and hands
 * keys and signatures back as text. The key files are found under the source directory fixed at
 * build time. minisign writes its signature beside the input file; that file is read back,
 * deleted, and its text is base64-encoded for callers that want the release form.
 */
#include "support/update_signing.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "common/crypto.hpp"

extern char** environ;

namespace ardun::testing {

namespace {

std::filesystem::path key_base(TestKey key) {
  return std::filesystem::path(ARDUN_SOURCE_DIR) / "tests/updates/keys" /
         (key == TestKey::update ? "update_test" : "other_test");
}

Result<std::string> read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return err("cannot read " + p.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

std::filesystem::path test_public_key_file(TestKey key) { return key_base(key).string() + ".pub"; }

std::string test_public_key_setting(TestKey key) {
  auto text = read_all(test_public_key_file(key));
  // An unreadable key file gives an empty string here, not an error.
  return text.ok() ? base64_standard(*text) : std::string();
}

Result<std::string> minisign_signature_text(const std::filesystem::path& file, const SignOptions& options) {
  const std::string sig_file = file.string() + ".minisig";
  std::vector<std::string> args = {"minisign", "-S", "-s", key_base(options.key).string() + ".key", "-m", file.string(),
                                   "-x", sig_file, "-t", options.trusted_comment};
  if (options.legacy) args.push_back("-l");
  // argv points into the strings of args, so args must not grow or change after this loop; that is
  // why -l is added first.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The keys have no password: an empty line on stdin is all it could ask.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawnp returns the error number itself and does not report through errno.
  int rc = posix_spawnp(&pid, "minisign", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return err("cannot start minisign (scripts/setup installs it)");
  int status = 0;
  // A child ended by a signal has no exit code, so WIFEXITED must be tested before WEXITSTATUS.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return err("minisign could not sign " + file.string());
  auto text = read_all(sig_file);
  std::filesystem::remove(sig_file);
  return text;
}

Result<std::string> minisign_release_signature(const std::filesystem::path& file, const SignOptions& options) {
  ARDUN_ASSIGN(std::string text, minisign_signature_text(file, options));
  return base64_standard(text);
}

}  // namespace ardun::testing
