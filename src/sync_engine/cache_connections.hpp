#pragma once
// Open connections to the account databases, kept between operations: a few per file,
// each with its prepared statements. Opening a WAL database and closing its last
// connection (a checkpoint, the WAL made anew with a folder sync) cost more than the
// change itself. Commits stay synchronous=FULL, so nothing kept here needs a flush at
// exit: a change answered is on disk.
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "sync_engine/sqlite_db.hpp"

namespace ardun {

class CacheConnections {
 public:
  static constexpr std::size_t kKeptPerFile = 4;

  CacheConnections() = default;
  ~CacheConnections();
  CacheConnections(const CacheConnections&) = delete;
  CacheConnections& operator=(const CacheConnections&) = delete;

  // A kept connection to `path` when one is free; it comes back here when dropped.
  std::optional<sqlite::Connection> take(const std::filesystem::path& path);
  // Makes a freshly opened connection to `path` come back here when dropped.
  void adopt(const std::filesystem::path& path, sqlite::Connection& conn);
  // Closes every kept connection; those in use close when dropped. Before a file
  // operation on a database, and when the account changes.
  void close_all();
  std::size_t kept_count() const;

 private:
  struct File;
  mutable std::mutex m_;
  std::map<std::filesystem::path, std::shared_ptr<File>> files_;  // guarded by m_
};

}  // namespace ardun
