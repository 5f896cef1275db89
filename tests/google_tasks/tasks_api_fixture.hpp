#pragma once
// A signed-in account (profile "sub-1" stored, a fresh access token cached) whose Google
// endpoints are a FakeGoogle carrying the fake Tasks API.
#include <chrono>
#include <string>

#include "fakes/fake_google.hpp"
#include "fakes/fake_tasks_api.hpp"
#include "google_tasks/account_fixture.hpp"

namespace ardun::testing {

inline AppConfig config_for(const FakeGoogle& google) {
  AppConfig config = config_with_client("builtin-id", "builtin-secret");
  config.google = google.endpoints();
  config.google_http_timeout = std::chrono::milliseconds(3000);
  return config;
}

struct TasksApiFixture {
  FakeGoogle google;
  FakeTasksApi api{google};
  AccountFixture account{config_for(google)};
  App& app = account.app;
  GoogleTasksState& state = *account.google;

  TasksApiFixture() {
    account.sign_in("sub-1", "refresh-1", ada_profile());
    plant_token(FakeTasksApi::kToken);
  }

  void plant_token(const std::string& token) {
    auto guard = state.token_cache_lock.lock();
    state.token_cache.access_token = token;
    state.token_cache.sub = "sub-1";
    state.token_cache.expires_at = std::chrono::steady_clock::now() + std::chrono::hours(1);
  }
  bool token_cached() {
    auto guard = state.token_cache_lock.lock();
    return state.token_cache.access_token.has_value();
  }

  std::string tasks_path(const std::string& rest) const { return "/tasks/v1" + rest; }
};

}  // namespace ardun::testing
