#pragma once
// The desktop sign-in wrapped in its two analytics events and followed, whatever the
// outcome, by the account status broadcast.
#include <functional>
#include <optional>
#include <string>

#include "common/json.hpp"

#include "common/result.hpp"
#include "google_tasks/account_status.hpp"
#include "google_tasks/oauth_sign_in.hpp"

namespace ardun {

class App;
struct GoogleTasksState;

// How an analytics event of the attempt is recorded: the event pipeline, or a test's log.
using AnalyticsRecorder = std::function<void(App& app, const std::optional<std::string>& epoch,
                                             const std::string& name, Json params, const std::string& surface)>;

struct SignInCommandOptions {
  SignInOptions sign_in;
  AnalyticsRecorder track;  // none: the event pipeline
};

Result<GoogleAuthStatus> perform_google_oauth_login(App& app, GoogleTasksState& state,
                                                    const std::optional<std::string>& client_id_override,
                                                    const std::optional<std::string>& client_secret_override,
                                                    const std::optional<std::string>& entry_point,
                                                    const SignInCommandOptions& options = {});

}  // namespace ardun
