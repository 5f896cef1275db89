#include "google_tasks/oauth_login.hpp"

#include <utility>

#include "analytics/buckets.hpp"
#include "core/app.hpp"
#include "core/error_category.hpp"
#include "analytics/event_pipeline.hpp"
#include "google_tasks/account_state.hpp"
#include "google_tasks/stored_credentials.hpp"

namespace ardun {

namespace {

std::chrono::steady_clock::time_point monotonic_now(App& app) {
  if (auto* clock = app.platform().clock) return clock->monotonic_now();
  return std::chrono::steady_clock::now();
}

void broadcast_status(App& app) {
  auto status = build_google_auth_status(app);
  if (!status.ok()) return;
  if (auto* events = app.platform().events)
    (void)events->emit_all(kGoogleAccountChangedEvent, serialize_google_auth_status(*status));
}

}  // namespace

Result<GoogleAuthStatus> perform_google_oauth_login(App& app, GoogleTasksState& state,
                                                    const std::optional<std::string>& client_id_override,
                                                    const std::optional<std::string>& client_secret_override,
                                                    const std::optional<std::string>& entry_point,
                                                    const SignInCommandOptions& options) {
  const AnalyticsRecorder track = options.track ? options.track : AnalyticsRecorder(&track_analytics_event);
  const std::optional<std::string> epoch = capture_analytics_epoch(app);
  const auto started = monotonic_now(app);
  const bool from_settings = entry_point && *entry_point == "settings";

  // Recorded before the Google access lock is taken.
  if (epoch) {
    const char* account_state = require_refresh_token(app).ok() ? "some" : "none";
    track(app, epoch, "adx_auth_started",
                          Json{{"entry_point", from_settings ? "settings" : "main_button"},
                               {"account_state", account_state}},
                          from_settings ? "settings" : "main");
  }

  Result<GoogleAuthStatus> outcome =
      run_oauth_sign_in(app, state, client_id_override, client_secret_override, options.sign_in);

  broadcast_status(app);
  if (!epoch) return outcome;

  std::string result;
  std::string error_code;
  if (outcome.ok()) {
    const bool readable = require_refresh_token(app).ok();
    result = readable ? "success" : "failure";
    error_code = readable ? "none" : "storage";
  } else {
    error_code = std::string(classify_error_category(outcome.error()));
    result = error_code == "cancelled" ? "cancelled" : "failure";
  }
  const auto elapsed = monotonic_now(app) - started;
  track(app, epoch, "adx_auth_result",
                        Json{{"result", result},
                             {"error_code", error_code},
                             {"duration_bucket", duration_bucket_for(elapsed)}},
                        "main");
  return outcome;
}

}  // namespace ardun
