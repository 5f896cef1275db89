#pragma once
// The system opener of the headless host: every open is recorded and reported; with a
// browser program, web addresses are also handed to it (argument vector, no shell).
#include <optional>
#include <string>

#include "headless/host_output.hpp"
#include "platform/headless/headless_platform.hpp"

namespace ardun::headless {

class HostOpener : public platform::Opener {
 public:
  HostOpener(HostOutput& out, std::optional<std::string> browser) : out_(out), browser_(std::move(browser)) {}
  Status open_url(const std::string& url) override;
  Status open_folder(const std::filesystem::path& folder) override;

  platform::headless::RecordingOpener& recorded() { return recorded_; }

 private:
  HostOutput& out_;
  std::optional<std::string> browser_;
  platform::headless::RecordingOpener recorded_;
};

}  // namespace ardun::headless
