#pragma once
// A signed-in account (profile "sub-1" stored, the fake's token cached for it) whose
// Google endpoints are a FakeGoogle carrying the fake Calendar API.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/fake_calendar_api.hpp"
#include "fakes/fake_google.hpp"
#include "google_tasks/access_tokens.hpp"
#include "google_tasks/account_fixture.hpp"

namespace ardun::testing {

inline AppConfig calendar_config_for(const FakeGoogle& google) {
  AppConfig config = config_with_client("builtin-id", "builtin-secret");
  config.google = google.endpoints();
  config.google_http_timeout = std::chrono::milliseconds(3000);
  return config;
}

struct CalendarApiFixture {
  FakeGoogle google;
  FakeCalendarApi api{google};
  AccountFixture account{calendar_config_for(google)};
  App& app = account.app;
  GoogleTasksState& state = *account.google;

  CalendarApiFixture() {
    account.sign_in("sub-1", "refresh-1", ada_profile());
    EXPECT_TRUE(cache_access_token(app, state, FakeCalendarApi::kToken, 3600, "sub-1").ok());
  }

  // "METHOD target" of every request, oldest first.
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : google.requests()) out.push_back(r.method + " " + r.target);
    return out;
  }
  std::vector<RecordedRequest> sent(const std::string& method) const {
    std::vector<RecordedRequest> out;
    for (auto& r : google.requests())
      if (r.method == method) out.push_back(r);
    return out;
  }
};

}  // namespace ardun::testing
