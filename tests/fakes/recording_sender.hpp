#pragma once
// A sender host that keeps what it was asked: the settings it was built with, every
// script, clears and destroys. Each operation can be made to fail once.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace ardun::testing {

class RecordingSender : public platform::SenderHost {
 public:
  void serve_scheme(const std::string& scheme, platform::SchemeHandler handler) override;
  Status create(const platform::SenderSpec& spec) override;
  Status evaluate(const std::string& script) override;
  Status clear_data() override;
  Status destroy() override;
  bool exists() override;

  // "create", "evaluate", "clear" or "destroy" fails its next call.
  void fail_next(const std::string& operation);

  std::optional<platform::SenderSpec> spec() const;
  std::vector<std::string> scripts() const;
  // Every call in order: "create", "evaluate", "clear", "destroy".
  std::vector<std::string> log() const;
  int created() const;
  // The scheme handed over (empty when none), and its handler's answer for `path`
  // (403 when there is none).
  std::string scheme() const;
  platform::SchemeResponse serve(const std::string& path) const;

 private:
  bool take_failure(const std::string& operation);
  mutable std::mutex m_;
  std::optional<platform::SenderSpec> spec_;
  std::string scheme_;
  platform::SchemeHandler handler_;
  bool exists_ = false;
  int created_ = 0;
  std::vector<std::string> scripts_;
  std::vector<std::string> log_;
  std::vector<std::string> failures_;
};

}  // namespace ardun::testing
