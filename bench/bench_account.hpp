/*
 * Puts an App on headless platform parts owned by the same struct, registers the Google Tasks
 * state with it and saves the stored profile, so that a failed setup aborts before a benchmark
 * measures anything.
 */
#pragma once
// A signed-in account ("bench-sub") on the headless platform in a fresh temporary folder,
// as the benchmarks start from.
#include <cstddef>
#include <cstdlib>
#include <memory>

#include "google_tasks/account_state.hpp"
#include "google_tasks/stored_credentials.hpp"
#include "platform/headless/headless_platform.hpp"
#include "platform/headless/memory_credentials.hpp"
#include "core/app.hpp"
#include "support/test_paths.hpp"

namespace ardun::bench {

struct BenchAccount {
  ardun::testing::TempDir tmp;
  platform::headless::MemoryCredentials credentials;
  platform::headless::Folders folders{tmp.path() / "roaming", tmp.path() / "local"};
  platform::headless::TestClock clock;
  platform::headless::RecordingOpener opener;
  platform::headless::RecordingEvents events;
  // Declared last, since the platform given to it points at the members above: they are built
  // before it and destroyed after it.
  App app;

  explicit BenchAccount(std::size_t workers)
      : app(platform::Platform{.folders = &folders, .clock = &clock, .opener = &opener, .events = &events,
                               .credentials = &credentials},
            AppConfig{}, workers) {
    app.manage(std::make_shared<GoogleTasksState>());
    StoredUserProfile profile;
    profile.sub = "bench-sub";
    if (!save_stored_profile(app, profile).ok()) std::abort();
  }
};

}  // namespace ardun::bench
