// Plants a signed-in Google account whose cache holds many tasks, in the data folders and
// the Secret Service of the environment it runs in, for the desktop memory measurement
// (scripts/desktop-memory runs it inside the same private keyring as the application).
// The account is made up: its token is refused by anyone it is sent to.
// Usage: ardun-seed-desktop-account TASKS
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/app.hpp"
#include "google_tasks/account_state.hpp"
#include "google_tasks/stored_credentials.hpp"
#include "platform/linux/linux_platform.hpp"
#include "platform/linux/secret_service_backend.hpp"
#include "support/cached_tasks.hpp"
#include "sync_engine/account_cache.hpp"

using namespace ardun;

namespace {

int fail(const std::string& what) {
  std::fprintf(stderr, "ardun-seed-desktop-account: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int tasks = argc == 2 ? std::atoi(argv[1]) : -1;
  if (tasks < 0) return fail("usage: ardun-seed-desktop-account TASKS");
  platform::linux_desktop::XdgFolders folders;
  platform::linux_desktop::SystemClock clock;
  platform::linux_desktop::SecretServiceBackend credentials;
  App app(platform::Platform{.folders = &folders, .clock = &clock, .credentials = &credentials}, AppConfig{}, 1);
  app.manage(std::make_shared<GoogleTasksState>());

  const std::string sub = "seeded-account";
  auto legacy = legacy_auth_state_path(app);
  if (!legacy.ok()) return fail(legacy.error());
  if (auto s = store_account_credentials(&credentials, *legacy, sub, "seeded-refresh-token"); !s.ok())
    return fail(s.error());
  StoredUserProfile profile;
  profile.sub = sub;
  profile.name = "Seeded Account";
  profile.email = "seeded@example.invalid";
  if (auto s = save_stored_profile(app, profile); !s.ok()) return fail(s.error());
  auto conn = open_account_cache(app);
  if (!conn.ok()) return fail(conn.error());
  if (auto s = testing::fill_cached_tasks(*conn, tasks); !s.ok()) return fail(s.error());
  return 0;
}
