#include "core/app.hpp"

#include <cxxabi.h>

namespace ardun {

#ifndef ARDUN_GOOGLE_AUTH_URL
#define ARDUN_GOOGLE_AUTH_URL "https://accounts.google.com/o/oauth2/v2/auth"
#endif
#ifndef ARDUN_GOOGLE_TOKEN_URL
#define ARDUN_GOOGLE_TOKEN_URL "https://oauth2.googleapis.com/token"
#endif
#ifndef ARDUN_GOOGLE_USERINFO_URL
#define ARDUN_GOOGLE_USERINFO_URL "https://openidconnect.googleapis.com/v1/userinfo"
#endif
#ifndef ARDUN_GOOGLE_TASKS_BASE
#define ARDUN_GOOGLE_TASKS_BASE "https://tasks.googleapis.com/tasks/v1"
#endif
#ifndef ARDUN_GOOGLE_CALENDAR_BASE
#define ARDUN_GOOGLE_CALENDAR_BASE "https://www.googleapis.com/calendar/v3"
#endif

GoogleEndpoints GoogleEndpoints::production() {
  return {ARDUN_GOOGLE_AUTH_URL, ARDUN_GOOGLE_TOKEN_URL, ARDUN_GOOGLE_USERINFO_URL, ARDUN_GOOGLE_TASKS_BASE,
          ARDUN_GOOGLE_CALENDAR_BASE};
}

GoogleEndpoints GoogleEndpoints::under(const std::string& base) {
  std::string b = base;
  while (!b.empty() && b.back() == '/') b.pop_back();
  return {b + "/o/oauth2/v2/auth", b + "/token", b + "/v1/userinfo", b + "/tasks/v1", b + "/calendar/v3"};
}

std::string state_not_managed_text(const std::type_info& type) {
  int status = 0;
  char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && readable ? readable : type.name();
  std::free(readable);
  return "state not managed for type " + name;
}

void state_not_managed(const std::type_info& type) {
  std::fprintf(stderr, "%s\n", state_not_managed_text(type).c_str());
  std::fflush(stderr);
  std::abort();
}

Result<std::filesystem::path> resolve_app_data_folder(App& app) {
  ARDUN_ASSIGN(auto base, app.platform().folders->roaming_app_data());
  return base / app.config().identifier;
}

Result<std::filesystem::path> resolve_local_data_folder(App& app) {
  ARDUN_ASSIGN(auto base, app.platform().folders->local_app_data());
  return base / app.config().identifier;
}

}  // namespace ardun
