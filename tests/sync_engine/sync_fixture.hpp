/*
 * Lets a test change tasks through the local-change functions, then look at what was left in the
 * store, the queue, the log and the fake server. The change helpers share `app` and `expected`,
 * and `remote` is built on the same `app`. The readers fetch afresh on each call, so call them
 * after the sync whose effect is wanted.
 */
#pragma once
// A signed-in account "sub-1" with its prepared store, whose Google is the fake Tasks
// API (reached through `remote`), and the local changes that fill the queue the way the
// front end does.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "cache_fixture.hpp"
#include "google_tasks/task_sync_push.hpp"
#include "google_tasks/tasks_api_fixture.hpp"
#include "sync_engine/account_cache.hpp"
#include "core/diagnostic_log.hpp"
#include "sync_engine/local_changes.hpp"
#include "sync_engine/pending_queue.hpp"

namespace ardun::testing {

inline MutationAnalytics no_analytics() { return MutationAnalytics{std::nullopt, "main_button", "task", "main"}; }

struct SyncFixture : TasksApiFixture {
  AccountExpectation expected{"sub-1", 0};
  // `app` and `state` come from the base, which C++ constructs before this member.
  GoogleTaskRemote remote{app, state};

  SyncFixture() {
    diagnostic_log_state(app).prune_clock.store(UINT64_MAX);
    api.add_list("L1", "Inbox");
    auto c = open_account_cache(app);
    EXPECT_TRUE(c.ok()) << c.error();
  }

  std::filesystem::path data_folder() { return *resolve_app_data_folder(app); }
  sqlite::Connection conn() {
    auto c = open_account_cache(app);
    EXPECT_TRUE(c.ok()) << c.error();
    return std::move(c).value();
  }

  // Returns the local id, or an empty string after a recorded failure. Once a sync has pushed the
  // create, the snapshot carries Google's id instead of this one.
  std::string create(const std::string& title, std::optional<std::string> parent = std::nullopt) {
    CreateTaskInput in{"L1", title, {}, {}, std::move(parent), {}};
    auto t = create_task_locally(app, in, no_analytics(), expected);
    EXPECT_TRUE(t.ok()) << t.error();
    return t.ok() ? t->id : "";
  }
  // Sets the title alone. ASSERT returns from this helper, not from the calling test, which goes
  // on after a failure.
  void update_title(const std::string& id, const std::string& title) {
    UpdateTaskInput in{"L1", id, title, {}, {}, {}};
    auto r = update_task_locally(app, in, expected, no_analytics());
    ASSERT_TRUE(r.ok()) << r.error();
  }
  void move(const std::string& id, std::optional<std::string> parent, std::optional<std::string> previous) {
    MoveTaskInput in{"L1", id, std::move(parent), std::move(previous)};
    auto r = move_task_locally(app, in, expected, no_analytics());
    ASSERT_TRUE(r.ok()) << r.error();
  }
  void remove(const std::string& id) {
    auto r = delete_task_locally(app, "L1", id, no_analytics(), expected);
    ASSERT_TRUE(r.ok()) << r.error();
  }
  // A task both on Google and in the cache.
  void seed(const std::string& id, const std::string& title) {
    // Written to both sides directly rather than as a local change, so no queue row results and a
    // following `update_title` makes the first one.
    api.add_task("L1", fake_task(id, title));
    auto c = conn();
    TaskRecord t{id, "L1", title, {}, {}, "needsAction", {}, "00000000000000000000", false, {}};
    ASSERT_TRUE(upsert_task_row(c, t).ok());
  }

  std::vector<PendingOperation> queue() {
    auto c = conn();
    auto rows = read_pending_operations(c);
    EXPECT_TRUE(rows.ok()) << rows.error();
    return rows.ok() ? *rows : std::vector<PendingOperation>{};
  }
  // Completed rows are listed too: a confirmed update reads as `completed`, it does not vanish.
  std::vector<std::string> states() {
    std::vector<std::string> out;
    for (auto& r : queue()) out.push_back(r.sync_status);
    return out;
  }
  // The log holds one JSON value per line. If the file does not exist, the result is empty.
  std::vector<Json> diagnostics() {
    std::vector<Json> out;
    std::ifstream in(data_folder() / kDiagnosticLogFileName);
    std::string line;
    while (std::getline(in, line))
      if (!line.empty()) out.push_back(Json::parse(line));
    return out;
  }
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (auto& d : diagnostics()) out.push_back(d["event"].get<std::string>());
    return out;
  }
  std::vector<std::string> writes() const {
    std::vector<std::string> out;
    for (const auto& r : google.requests())
      if (r.path.starts_with("/tasks/v1") && r.method != "GET") out.push_back(r.method + " " + r.path);
    return out;
  }
  // Sorted, so that lists read before and after a run can be compared with ==.
  std::vector<std::string> cached_ids() {
    auto c = conn();
    return column_values(c, "SELECT id FROM tasks ORDER BY id");
  }
};

}  // namespace ardun::testing
