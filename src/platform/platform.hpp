#pragma once
// What the core needs of the operating system and the web-view host. The core sees only
// these interfaces; `linux/` implements them for this desktop and `headless/` in memory.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"

namespace ardun::platform {

// The per-user application-data folders. Either may be unresolvable.
class KnownFolders {
 public:
  virtual ~KnownFolders() = default;
  virtual Result<std::filesystem::path> roaming_app_data() = 0;
  virtual Result<std::filesystem::path> local_app_data() = 0;
};

// Time. Waits go through here so tests can make them instant and read what was slept.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point system_now() = 0;
  virtual std::chrono::steady_clock::time_point monotonic_now() = 0;
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

// The system opener: web addresses in the browser, folders in the file manager.
class Opener {
 public:
  virtual ~Opener() = default;
  virtual Status open_url(const std::string& url) = 0;
  virtual Status open_folder(const std::filesystem::path& folder) = 0;
};

// Events to web views. Delivery is queued: emit returns at once and never waits.
// Payloads keep their member order (a free-form `Json` converts in sorted order).
class EventSink {
 public:
  virtual ~EventSink() = default;
  // `window` is a window label; emit_all reaches every web view.
  virtual Status emit_to(const std::string& window, const std::string& name, const OrderedJson& payload) = 0;
  virtual Status emit_all(const std::string& name, const OrderedJson& payload) = 0;
};

// One stored secret as the store keeps it. The blob is opaque bytes; an empty blob is a
// stored value, not an absent one.
struct CredentialRecord {
  std::string target;  // the lookup key
  std::string user;
  std::string comment;
  std::string blob;
};

// The system's secret store, keyed by target name. A failure carries the store's own
// description: credential_unavailable_error when the store cannot be reached at all,
// credential_failure_error for anything else.
class CredentialBackend {
 public:
  virtual ~CredentialBackend() = default;
  // None when nothing is stored under the target.
  virtual Result<std::optional<std::string>> read_blob(const std::string& target) = 0;
  // Replaces whatever was stored under the record's target.
  virtual Status write_blob(const CredentialRecord& record) = 0;
  // Nothing stored counts as deleted.
  virtual Status delete_blob(const std::string& target) = 0;
};

inline Error credential_unavailable_error(std::string_view detail) {
  return err("Couldn't access platform secure storage: " + std::string(detail));
}
inline Error credential_failure_error(std::string_view detail) {
  return err("Platform secure storage failure: " + std::string(detail));
}

// Whether a window is the one the user has in front of them: it exists, is visible,
// is not minimised and is the system's foreground window. Any failed query is false.
class ForegroundWindows {
 public:
  virtual ~ForegroundWindows() = default;
  virtual bool is_foreground(const std::string& window) = 0;
};

// The set of services one run of the core uses. Later subsystems add members.
struct Platform {
  KnownFolders* folders = nullptr;
  Clock* clock = nullptr;
  Opener* opener = nullptr;
  EventSink* events = nullptr;
  ForegroundWindows* foreground = nullptr;  // none: no window is ever in front
  CredentialBackend* credentials = nullptr;  // none: every credential call fails
};

}  // namespace ardun::platform
