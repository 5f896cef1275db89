#pragma once
// A throw-away certificate authority and a server certificate for 127.0.0.1, made with
// the openssl tool at test time, for fakes that speak TLS.
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace ardun::testing {

struct TestCertificates {
  std::string ca_file;    // PEM of the authority (trust this)
  std::string cert_file;  // PEM of the server certificate (127.0.0.1, localhost)
  std::string key_file;   // PEM of the server key
};

// The server certificate names 127.0.0.1, localhost and each of `extra_dns_names`.
Result<TestCertificates> make_test_certificates(const std::filesystem::path& folder,
                                                const std::vector<std::string>& extra_dns_names = {});

}  // namespace ardun::testing
