#pragma once
// A secret store in memory for tests and the headless host, with fault injection.
// Optionally backed by a JSON file of target name -> stored text (test use only: it
// holds the secrets in the clear), read at start and rewritten after every change.
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace ardun::platform::headless {

class MemoryCredentials : public CredentialBackend {
 public:
  enum class Call { read, write, remove };

  MemoryCredentials() = default;
  // Loads the file (a missing file is an empty store). A file that is not a JSON object
  // of texts is an error, and the file is left as it is.
  static Result<std::unique_ptr<MemoryCredentials>> open_file(std::filesystem::path file);

  Result<std::optional<std::string>> read_blob(const std::string& target) override;
  Status write_blob(const CredentialRecord& record) override;
  Status delete_blob(const std::string& target) override;

  // After `after` more calls of that kind succeed, the next `times` fail with this
  // description and change nothing (times < 0: every later call fails).
  void fail_next(Call call, std::string description, int times = 1, int after = 0);
  // The next read of the target answers this blob (none: absent) instead of the stored one.
  void tamper_next_read(const std::string& target, std::optional<std::string> blob);
  // Stores a raw blob, as another program could.
  void plant_blob(const std::string& target, std::string blob);

  std::optional<CredentialRecord> record(const std::string& target) const;
  std::vector<std::string> targets() const;
  // Every call that reached the store, in order.
  std::vector<std::pair<Call, std::string>> calls() const;

 private:
  std::optional<Error> take_failure(Call call);
  Status save(const std::map<std::string, CredentialRecord>& records);  // to the file, if any

  mutable std::mutex m_;
  std::map<std::string, CredentialRecord> records_;
  std::optional<std::filesystem::path> file_;
  struct Failure {
    std::string description;
    int times;
    int after;
  };
  std::map<Call, Failure> failures_;
  std::map<std::string, std::optional<std::string>> tampered_;
  std::vector<std::pair<Call, std::string>> calls_;
};

}  // namespace ardun::platform::headless
