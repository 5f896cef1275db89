#pragma once
// What the cache remembers for the life of one process. A new App gets a new one, so a
// test acts as a new process on the same data folder by building a new App.
#include <filesystem>
#include <memory>
#include <set>

#include "common/locks.hpp"
#include "sync_engine/cache_connections.hpp"

namespace ardun {

class App;

// Account database files whose first-open preparation committed in this process.
struct PreparedCachePaths {
  PoisonMutex mutex;
  std::set<std::filesystem::path> paths;  // guarded by mutex; only grows
};

struct CacheProcessState {
  // Lock order: prepared paths first, then the legacy quarantine lock.
  PreparedCachePaths prepared_cache_paths;
  PoisonMutex legacy_quarantine_lock;
  CacheConnections connections;
};

// The App's state, made on first use.
CacheProcessState& cache_process_state(App& app);

}  // namespace ardun
