#pragma once
// The test-only update key pairs (tests/updates/keys, no password) and signatures made
// with Debian's minisign program at test time.
#include <filesystem>
#include <string>

#include "common/result.hpp"

namespace ardun::testing {

enum class TestKey { update, other };

std::filesystem::path test_public_key_file(TestKey key);
// The key as the build embeds it: standard base64 of the whole .pub file.
std::string test_public_key_setting(TestKey key);

struct SignOptions {
  TestKey key = TestKey::update;
  bool legacy = false;  // minisign -l: over the raw file, not its digest
  std::string trusted_comment = "timestamp:1767225600\tfile:installer";
};

// The signature file's text for `file`.
Result<std::string> minisign_signature_text(const std::filesystem::path& file, const SignOptions& options = {});
// The same as a release's `signature`: its standard base64.
Result<std::string> minisign_release_signature(const std::filesystem::path& file, const SignOptions& options = {});

}  // namespace ardun::testing
