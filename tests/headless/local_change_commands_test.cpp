// The four local task changes from outside, on a host with no signed-in account.
#include <gtest/gtest.h>

#include "support/headless_host.hpp"

namespace ardun::testing {
namespace {

const Json kContext = {{"google_data_sub", "sub-1"}, {"account_generation", 0}};

TEST(HostLocalChanges, EachChangeAnswersAndWritesNothingWithoutTheExpectedAccount) {
  HeadlessHost host;
  ASSERT_TRUE(host.ready());
  struct Row {
    std::string window, cmd;
    Json args;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"main", "sync_create_task",
       {{"input", {{"task_list_id", "L1"}, {"title", "Buy"}}},
        {"expectedContext", kContext},
        {"analytics", {{"entry_point", "main_button"}, {"suppress", true}}}},
       "ACCOUNT_CONTEXT_CHANGED"},
      {"quick-add", "sync_create_task",
       {{"input", {{"task_list_id", "L1"}, {"title", "  "}}}, {"expectedContext", kContext}},
       "Task title cannot be empty"},
      {"main", "sync_update_task",
       {{"input", {{"task_list_id", "L1"}, {"task_id", "t1"}, {"title", "x"}}}, {"expectedContext", kContext}},
       "ACCOUNT_CONTEXT_CHANGED"},
      {"quick-add", "sync_move_task",
       {{"input", {{"task_list_id", "L1"}, {"task_id", "t1"}}}, {"expectedContext", kContext}, {"analytics", nullptr}},
       "ACCOUNT_CONTEXT_CHANGED"},
      {"main", "sync_delete_task", {{"taskListId", "L1"}, {"taskId", "t1"}, {"expectedContext", kContext}},
       "ACCOUNT_CONTEXT_CHANGED"},
      {"main", "sync_update_task", {{"input", {{"task_list_id", "L1"}, {"task_id", "t1"}}}},
       "command sync_update_task missing required key expectedContext"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.window + " " + row.cmd + " " + row.args.dump());
    HostReply r = host.invoke(row.window, row.cmd, row.args);
    ASSERT_TRUE(r.received);
    EXPECT_FALSE(r.ok) << r.value.dump();
    EXPECT_EQ(r.error, row.expected);
  }
  ASSERT_TRUE(host.idle());
  EXPECT_EQ(host.close_stdin_and_wait().status, 0);
  // The guard refused before anything was written: no store, no log line.
  EXPECT_FALSE(std::filesystem::exists(host.roaming_base() / "com.korvanta.ardun" / "accounts"));
  EXPECT_FALSE(std::filesystem::exists(host.roaming_base() / "com.korvanta.ardun" / "pellumo-diagnostic.jsonl"));
}

}  // namespace
}  // namespace ardun::testing
