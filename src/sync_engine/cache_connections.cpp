/*
 * Lends out open database connections by path and gets them back through the home set on each one.
 * The map lock and a file's own lock are taken one after the other in take, adopt and close_all;
 * only kept_count nests them, map first, so keep that order.
 */
#include "sync_engine/cache_connections.hpp"

#include <utility>

namespace ardun {

// One file's kept connections. A closed File takes nothing back: connections that were
// in use when close_all ran are closed as they return.
struct CacheConnections::File : sqlite::ConnectionHome {
  std::mutex m;
  bool closed = false;                  // guarded by m
  std::vector<sqlite::Connection> idle;  // guarded by m

  void take_back(sqlite::Connection conn) override {
    {
      std::lock_guard l(m);
      if (!closed && idle.size() < kKeptPerFile) {
        idle.push_back(std::move(conn));
        return;
      }
    }
    // Reached when the file is closed or already holds kKeptPerFile connections; closing happens
    // after the lock is released.
    conn.close();
  }

  std::vector<sqlite::Connection> close() {
    std::lock_guard l(m);
    closed = true;
    return std::exchange(idle, {});
  }
};

CacheConnections::~CacheConnections() { close_all(); }

std::optional<sqlite::Connection> CacheConnections::take(const std::filesystem::path& path) {
  std::shared_ptr<File> file;
  {
    std::lock_guard l(m_);
    auto it = files_.find(path);
    if (it == files_.end()) return std::nullopt;
    file = it->second;
  }
  std::lock_guard l(file->m);
  if (file->idle.empty()) return std::nullopt;
  // The connection returned last is handed out first.
  sqlite::Connection conn = std::move(file->idle.back());
  file->idle.pop_back();
  conn.set_home(file);
  return conn;
}

void CacheConnections::adopt(const std::filesystem::path& path, sqlite::Connection& conn) {
  std::shared_ptr<File> file;
  {
    std::lock_guard l(m_);
    auto& slot = files_[path];
    if (!slot) slot = std::make_shared<File>();
    file = slot;
  }
  conn.set_home(std::move(file));
}

void CacheConnections::close_all() {
  std::map<std::filesystem::path, std::shared_ptr<File>> files;
  {
    std::lock_guard l(m_);
    // Emptying the map first means a later adopt for the same path starts a fresh, open File,
    // while connections still in use keep pointing at the closed one.
    files.swap(files_);
  }
  for (auto& [path, file] : files) {
    auto idle = file->close();
    for (auto& conn : idle) conn.close();
  }
}

std::size_t CacheConnections::kept_count() const {
  std::lock_guard l(m_);
  std::size_t n = 0;
  for (auto& [path, file] : files_) {
    std::lock_guard fl(file->m);
    n += file->idle.size();
  }
  return n;
}

}  // namespace ardun
