#pragma once
// The secret store of this desktop: the Secret Service (through libsecret). Each entry is
// one item in the default, persistent collection, found by its target name; the blob is
// kept as binary. When no Secret Service answers, every call fails: there is no
// fall-back to a file.
#include <mutex>
#include <string>

#include "platform/platform.hpp"

namespace ardun::platform::linux_desktop {

inline constexpr const char* kCredentialSchemaName = "com.korvanta.ardun.Credential";

class SecretServiceBackend : public CredentialBackend {
 public:
  explicit SecretServiceBackend(std::string schema_name = kCredentialSchemaName);

  Result<std::optional<std::string>> read_blob(const std::string& target) override;
  Status write_blob(const CredentialRecord& record) override;
  Status delete_blob(const std::string& target) override;

 private:
  std::string schema_name_;
  std::mutex m_;  // one call at a time into libsecret's synchronous API
};

}  // namespace ardun::platform::linux_desktop
