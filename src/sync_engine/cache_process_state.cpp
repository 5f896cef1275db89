#include "sync_engine/cache_process_state.hpp"

#include <mutex>

#include "core/app.hpp"

namespace ardun {

CacheProcessState& cache_process_state(App& app) {
  // Guards the look-up-or-make pair so two first users cannot make two states.
  static std::mutex make_mutex;
  std::lock_guard l(make_mutex);
  if (auto* s = app.try_state<CacheProcessState>()) return *s;
  auto made = std::make_shared<CacheProcessState>();
  app.manage<CacheProcessState>(made);
  return *made;
}

}  // namespace ardun
