#pragma once
// Which OAuth client the sign-in and the token refresh present to Google: an environment
// override, a value the user saved, or the built-in default of the build. Nothing is
// cached; every resolve reads the environment and the store again.
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace ardun {

class App;

inline constexpr const char* kClientIdEnvVar = "GOOGLE_TASKS_CLIENT_ID";
inline constexpr const char* kClientSecretEnvVar = "GOOGLE_TASKS_CLIENT_SECRET";

// Google's fixed domain suffix of OAuth client ids; a saved id must end with it.
inline constexpr std::string_view kClientIdSuffix = ".apps.googleusercontent.com";
static_assert(kClientIdSuffix.size() == 27);

inline constexpr std::string_view kClientIdMissingText = "请先配置 Google OAuth Client ID";
inline constexpr std::string_view kClientSecretMissingText = "请先配置 Google OAuth Client Secret";
inline constexpr std::string_view kClientIdEmptyText = "Client ID 不能为空";
inline constexpr std::string_view kClientIdMalformedText =
    "Client ID 格式看起来不正确，请确认复制的是 Desktop App Client ID";
inline constexpr std::string_view kClientSecretEmptyText = "Client Secret 不能为空";

Result<std::string> resolve_client_id(App& app);
Result<std::string> resolve_client_secret(App& app);

// Trim, check and store with a plain write; nothing is written when a check fails.
Status save_client_id(App& app, std::string_view entered);
Status save_client_secret(App& app, std::string_view entered);

}  // namespace ardun
