/*
 * Makes a short-lived certificate chain by running the openssl tool three times. The authority
 * comes first, then the server's key and signing request, and last the certificate signed with the
 * authority's key. A step that fails ends the sequence with an error, and the files written so far
 * stay in the folder.
 */
#include "support/test_tls.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <vector>

extern char** environ;

namespace ardun::testing {
namespace {

// Runs a program with an argument vector (no shell), its output discarded.
Status run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return err("cannot start " + args[0]);
  int status = 0;
  // Death by a signal counts as failure too. The message names the program and its first argument,
  // so callers must pass at least two strings.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return err(args[0] + " " + args[1] + " failed");
  return ok_status();
}

}  // namespace

Result<TestCertificates> make_test_certificates(const std::filesystem::path& folder,
                                                const std::vector<std::string>& extra_dns_names) {
  const std::string d = folder.string() + "/";
  TestCertificates c{d + "ca.pem", d + "server.pem", d + "server.key"};
  {
    // The inner scope closes the stream, so the text is on disk before openssl reads it. An extra
    // name "a.test" makes the first line end in DNS:localhost,DNS:a.test.
    std::ofstream ext(d + "server.ext");
    ext << "subjectAltName=IP:127.0.0.1,DNS:localhost";
    for (const auto& name : extra_dns_names) ext << ",DNS:" << name;
    ext << "\nbasicConstraints=CA:FALSE\n"
           "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n";
  }
  // -nodes leaves the key unencrypted, so openssl does not ask for a passphrase.
  ARDUN_TRY(run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                 "-keyout", d + "ca.key", "-out", c.ca_file, "-days", "2", "-subj", "/CN=Ardun Test CA"}));
  ARDUN_TRY(run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                 c.key_file, "-out", d + "server.csr", "-subj", "/CN=127.0.0.1"}));
  ARDUN_TRY(run({"openssl", "x509", "-req", "-in", d + "server.csr", "-CA", c.ca_file, "-CAkey", d + "ca.key",
                 "-CAcreateserial", "-out", c.cert_file, "-days", "2", "-extfile", d + "server.ext"}));
  return c;
}

}  // namespace ardun::testing
