/*
 * Shared helpers for cache tests that run on a real SQLite file in a temporary folder. A Machine
 * holds what lasts (folders, credentials, clock) and each TestProcess builds a new App over it, so
 * a restart is simulated by making a second TestProcess on the same Machine. The free functions
 * run SQL and turn results into strings that tests can compare. The Machine must outlive its
 * processes, since they hold pointers into it.
 */
#pragma once
// One "machine": a data folder and a credential store that outlive processes. Each
// TestProcess is a fresh App on them, so per-process state starts empty.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "google_tasks/account_state.hpp"
#include "google_tasks/stored_credentials.hpp"
#include "platform/headless/headless_platform.hpp"
#include "platform/headless/memory_credentials.hpp"
#include "core/app.hpp"
#include "support/test_paths.hpp"
#include "sync_engine/account_cache.hpp"
#include "sync_engine/sqlite_db.hpp"

namespace ardun::testing {

// The platform services that outlive a process: folders and the credential store.
struct MachineServices {
  // Must stay the first member, as folders builds its two paths from it during construction.
  TempDir root;
  platform::headless::MemoryCredentials credentials;
  platform::headless::Folders folders{root.path() / "roaming", root.path() / "local"};
  platform::headless::TestClock clock;
  platform::headless::RecordingOpener opener;
  platform::headless::RecordingEvents events;

  // The result only points at this object's members, so it must not be used after the object is
  // gone.
  platform::Platform platform() {
    return platform::Platform{.folders = &folders, .clock = &clock, .opener = &opener, .events = &events,
                              .credentials = &credentials};
  }
};

// The services sit in a base class because bases are constructed before members: admin_ calls
// platform() in its initialiser and needs them ready.
struct Machine : MachineServices {
  std::filesystem::path roaming() const { return root.path() / "roaming"; }
  std::filesystem::path data_folder() const { return roaming() / kAppIdentifier; }

  // Stores the profile of the signed-in account, as a sign-in does; none stores a
  // profile without a sub.
  void sign_in(std::optional<std::string> sub) {
    StoredUserProfile profile;
    profile.sub = std::move(sub);
    auto s = save_stored_profile(admin_, profile);
    // A failed ASSERT returns from this helper only; the calling test is marked failed but carries
    // on.
    ASSERT_TRUE(s.ok()) << s.error();
  }

 private:
  App admin_{platform(), AppConfig{}, 1};
};

class TestProcess {
 public:
  // The App gets its own GoogleTasksState here, before google() can look it up.
  explicit TestProcess(Machine& machine) : app_(std::make_unique<App>(machine.platform(), AppConfig{}, 1)) {
    app_->manage(std::make_shared<GoogleTasksState>());
  }

  App& app() { return *app_; }
  GoogleTasksState& google() { return get_google_tasks_state(*app_); }

 private:
  std::unique_ptr<App> app_;
};

inline sqlite::Connection open_raw(const std::filesystem::path& path) {
  auto conn = sqlite::Connection::open(path, sqlite::read_write_create_flags());
  EXPECT_TRUE(conn.ok()) << conn.error();
  return std::move(conn).value();
}

inline void exec_or_fail(sqlite::Connection& conn, const std::string& sql) {
  auto s = conn.exec(sql);
  ASSERT_TRUE(s.ok()) << s.error() << "\n" << sql;
}

// Every value of a one-column query, NULL as "<null>".
inline std::vector<std::string> column_values(sqlite::Connection& conn, const std::string& sql) {
  // A failed prepare or step is recorded as a test failure and ends the read, so the rows gathered
  // so far are returned.
  std::vector<std::string> out;
  auto stmt = sqlite::Statement::prepare(conn, sql);
  EXPECT_TRUE(stmt.ok()) << stmt.error();
  if (!stmt.ok()) return out;
  while (true) {
    auto row = stmt->step();
    EXPECT_TRUE(row.ok()) << row.error();
    if (!row.ok() || !*row) break;
    if (stmt->column_is_null(0)) {
      out.push_back("<null>");
      continue;
    }
    // Text is tried first and an integer second, so COUNT(*) comes back as "1". A value that is
    // neither becomes "<?>".
    auto text = stmt->column_text(0);
    if (text.ok()) {
      out.push_back(*text);
    } else {
      auto n = stmt->column_int64(0);
      out.push_back(n.ok() ? std::to_string(*n) : "<?>");
    }
  }
  return out;
}

inline std::string single_value(sqlite::Connection& conn, const std::string& sql) {
  auto v = column_values(conn, sql);
  EXPECT_EQ(v.size(), 1u) << sql;
  // With no rows the size check has already failed; the empty string just avoids calling front()
  // on an empty vector.
  return v.empty() ? "" : v.front();
}

inline std::vector<std::string> column_names(sqlite::Connection& conn, const std::string& table) {
  return column_values(conn, "SELECT name FROM pragma_table_info('" + table + "')");
}

// Binary mode keeps line endings untouched. A file that cannot be opened gives an empty string,
// the same as an empty file.
inline std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace ardun::testing
