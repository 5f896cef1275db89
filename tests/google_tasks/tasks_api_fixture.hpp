#pragma once
// A signed-in account (profile "sub-1" stored, a fresh access token cached) whose Google
// endpoints are a FakeGoogle carrying the fake Tasks API.
#include <chrono>
#include <string>

#include "fakes/fake_google.hpp"
#include "fakes/fake_tasks_api.hpp"
#include "google_tasks/access_tokens.hpp"
#include "google_tasks/account_fixture.hpp"

namespace ardun::testing {

inline AppConfig config_for(const FakeGoogle& google,
                            std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
  AppConfig config = config_with_client("builtin-id", "builtin-secret");
  config.google = google.endpoints();
  config.google_http_timeout = timeout;
  return config;
}

struct TasksApiFixture {
  FakeGoogle google;
  FakeTasksApi api{google};
  AccountFixture account;
  App& app = account.app;
  GoogleTasksState& state = *account.google;

  // `timeout`: each of the two windows of a request.
  explicit TasksApiFixture(std::chrono::milliseconds timeout = std::chrono::milliseconds(3000))
      : account(config_for(google, timeout)) {
    account.sign_in("sub-1", "refresh-1", ada_profile());
    plant_token(FakeTasksApi::kToken);
  }

  void plant_token(const std::string& token) { ASSERT_TRUE(cache_access_token(app, state, token, 3600, "sub-1").ok()); }
  // The token endpoint hands out `token` for account "sub-1" on every refresh.
  void serve_refresh(const std::string& token) {
    google.script("POST", "/token",
                  FakeReply::json(200, R"({"access_token":")" + token + R"(","expires_in":3600,"token_type":"Bearer"})"));
    google.script("GET", "/v1/userinfo", FakeReply::json(200, R"({"sub":"sub-1","name":"Ada","email":"ada@example.com"})"));
  }
  std::size_t refreshes() const { return google.requests_to("POST", "/token").size(); }
  bool token_cached() {
    auto guard = state.token_cache_lock.lock();
    return state.token_cache.access_token.has_value();
  }

  std::string tasks_path(const std::string& rest) const { return "/tasks/v1" + rest; }
};

}  // namespace ardun::testing
