#pragma once
// An application with the analytics service, a recording sender and web views "main"
// and "quick-add", on fresh folders.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "analytics/analytics_service.hpp"
#include "fakes/recording_sender.hpp"
#include "platform/headless/headless_platform.hpp"
#include "core/app.hpp"
#include "support/test_paths.hpp"

namespace ardun::testing {

// Detached clean-up threads may outlive a test, so they get a clock that outlives all.
inline platform::headless::TestClock& process_clock() {
  static auto* clock = new platform::headless::TestClock(true);
  return *clock;
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::filesystem::path& p, std::string_view bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

class AnalyticsFixture : public ::testing::Test {
 protected:
  AnalyticsFixture()
      : folders_(tmp_.path() / "roaming", tmp_.path() / "local"),
        app_(platform_services(), AppConfig{}),
        service_(manage_analytics_service(app_)) {}

  platform::Platform platform_services() {
    platform::Platform p;
    p.folders = &folders_;
    p.clock = &process_clock();
    p.events = &events_;
    p.sender = &sender_;
    return p;
  }

  std::filesystem::path data_folder() const { return tmp_.path() / "roaming" / kAppIdentifier; }
  std::filesystem::path local_folder() const { return tmp_.path() / "local" / kAppIdentifier; }
  std::filesystem::path state_file() const { return data_folder() / "analytics-state.json"; }

  AnalyticsRecord& record() { return service_.record; }

  // Consent on under `epoch`, sender ready: every accepted event is posted at once.
  void ready_sender(const std::string& epoch = "EPOCHaaaaaaaaaaaaaaaaaaaaaaaaaaa") {
    record().enabled = true;
    record().epoch = epoch;
    record().sender_ready = true;
    if (!sender_.exists()) (void)sender_.create(platform::SenderSpec{});
  }

  // The page JSON of every script posted to the sender, stop requests excepted.
  std::vector<Json> delivered() const {
    std::vector<Json> out;
    const std::string prefix = "window.__ardunDeliver && window.__ardunDeliver(";
    for (const std::string& s : sender_.scripts()) {
      if (!s.starts_with(prefix)) continue;
      EXPECT_TRUE(s.ends_with(");")) << s;
      out.push_back(Json::parse(s.substr(prefix.size(), s.size() - prefix.size() - 2)));
    }
    return out;
  }
  std::vector<std::string> delivered_names() const {
    std::vector<std::string> out;
    for (const Json& e : delivered()) out.push_back(e["name"].get<std::string>());
    return out;
  }

  TempDir tmp_;
  platform::headless::Folders folders_;
  platform::headless::RecordingEvents events_{{"main", "quick-add"}};
  RecordingSender sender_;
  App app_;
  AnalyticsService& service_;
};

}  // namespace ardun::testing
