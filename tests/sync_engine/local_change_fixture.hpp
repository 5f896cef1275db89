#pragma once
// A signed-in account with a prepared store, and ways to look at everything a local
// change may touch: the store's rows and the diagnostic log.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "analytics/task_events.hpp"
#include "cache_fixture.hpp"
#include "google_tasks/task_records.hpp"
#include "shell/command_records.hpp"
#include "sync_engine/account_cache.hpp"
#include "sync_engine/cache_rows.hpp"
#include "core/diagnostic_log.hpp"

namespace ardun::testing {

inline const std::string kSub = "sub-1";

struct SignedInStore {
  Machine machine;
  std::unique_ptr<TestProcess> process;
  AccountExpectation expected{kSub, 0};

  SignedInStore() {
    machine.sign_in(kSub);
    process = std::make_unique<TestProcess>(machine);
    // No prune in the background: it holds the log's lock, and a write that finds the
    // lock taken is dropped by design, which would make the line counts below vary.
    diagnostic_log_state(app()).prune_clock.store(UINT64_MAX);
    auto conn = open_account_cache(app());
    EXPECT_TRUE(conn.ok()) << conn.error();
  }

  App& app() { return process->app(); }
  std::filesystem::path store_path() const { return account_cache_path(machine.data_folder(), kSub); }
  sqlite::Connection conn() { return open_raw(store_path()); }

  void plant(const TaskRecord& task) {
    auto c = conn();
    auto s = upsert_task_row(c, task);
    ASSERT_TRUE(s.ok()) << s.error();
  }

  // Every row of the tables a change may touch, with the AUTOINCREMENT counter.
  std::vector<std::string> dump() {
    auto c = conn();
    std::vector<std::string> out;
    for (const char* table : {"tasks", "pending_queue", "sqlite_sequence", "task_lists", "sync_meta"}) {
      std::string expr;
      for (const auto& col : column_names(c, table)) expr += (expr.empty() ? "" : "||','||") + ("quote(" + col + ")");
      for (auto& row : column_values(c, "SELECT " + expr + " FROM " + table + " ORDER BY 1"))
        out.push_back(std::string(table) + ": " + row);
    }
    return out;
  }

  std::int64_t queue_rows() {
    auto c = conn();
    return std::stoll(single_value(c, "SELECT count(*) FROM pending_queue"));
  }

  // The diagnostic log's records, in order.
  std::vector<Json> diagnostics() {
    std::vector<Json> out;
    std::ifstream in(machine.data_folder() / kDiagnosticLogFileName);
    std::string line;
    while (std::getline(in, line))
      if (!line.empty()) out.push_back(Json::parse(line));
    return out;
  }
  std::vector<std::string> diagnostic_events() {
    std::vector<std::string> out;
    for (auto& r : diagnostics()) out.push_back(r["event"].get<std::string>());
    return out;
  }
};

inline TaskRecord cached_task(std::string id, std::string title, std::optional<std::string> parent = std::nullopt) {
  TaskRecord t;
  t.id = std::move(id);
  t.task_list_id = "L1";
  t.title = std::move(title);
  t.status = "needsAction";
  t.parent = std::move(parent);
  t.position = "00001";
  return t;
}

inline MutationAnalytics analytics_with_epoch(std::optional<std::string> epoch = "E1") {
  MutationAnalytics a;
  a.epoch = std::move(epoch);
  a.entry_point = "main_button";
  a.task_kind = "task";
  a.surface = "main";
  return a;
}

}  // namespace ardun::testing
