// The four local task changes from outside, on a host with no signed-in account.
#include <gtest/gtest.h>

#include "google_tasks/stored_credentials.hpp"
#include "platform/headless/headless_platform.hpp"
#include "platform/headless/memory_credentials.hpp"
#include "core/app.hpp"
#include "support/headless_host.hpp"
#include "sync_engine/account_cache.hpp"
#include "sync_engine/sqlite_db.hpp"

namespace ardun::testing {
namespace {

// Runs the host as its own process and drives create, update, move and delete of a task through
// named windows, checking the replies and then what is left on disk. Both tests send this same
// context: with no account stored it cannot match and the change is refused, while a planted
// profile for sub-1 makes it match at generation 0. The second test passes the id from the create
// reply into the later changes, so its calls depend on their order. Disk checks come after the
// host has exited.
const Json kContext = {{"google_data_sub", "sub-1"}, {"account_generation", 0}};

TEST(HostLocalChanges, EachChangeAnswersAndWritesNothingWithoutTheExpectedAccount) {
  HeadlessHost host;
  ASSERT_TRUE(host.ready());
  struct Row {
    std::string window, cmd;
    Json args;
    std::string expected;
  };
  // The rows also fix which check answers first. The blank title of the second row is reported
  // although its context does not match either, and the absent context of the last row is reported
  // by key name, not as a changed account. Analytics may be an object, null or left out without
  // changing the answer.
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
  // Idle and then a clean exit, so a late write cannot appear after the two path checks below.
  ASSERT_TRUE(host.idle());
  EXPECT_EQ(host.close_stdin_and_wait().status, 0);
  // The guard refused before anything was written: no store, no log line.
  EXPECT_FALSE(std::filesystem::exists(host.roaming_base() / "com.korvanta.ardun" / "accounts"));
  EXPECT_FALSE(std::filesystem::exists(host.roaming_base() / "com.korvanta.ardun" / "pellumo-diagnostic.jsonl"));
}

// A credentials file that holds a signed-in account's profile, written by the library.
void plant_signed_in_profile(const std::filesystem::path& file, const std::string& sub) {
  // The ASSERT macros return from the enclosing void function, so a failure here ends just this
  // helper and the calling test goes on.
  auto store = platform::headless::MemoryCredentials::open_file(file);
  ASSERT_TRUE(store.ok()) << store.error();
  TempDir scratch;
  // The platform is given pointers to these locals, so they are declared ahead of the app and
  // destroyed after it.
  platform::headless::Folders folders{scratch.path() / "roaming", scratch.path() / "local"};
  platform::headless::TestClock clock;
  platform::headless::RecordingOpener opener;
  platform::headless::RecordingEvents events;
  App app{platform::Platform{.folders = &folders, .clock = &clock, .opener = &opener, .events = &events,
                             .credentials = store->get()},
          AppConfig{}, 1};
  StoredUserProfile profile;
  profile.sub = sub;
  auto saved = save_stored_profile(app, profile);
  ASSERT_TRUE(saved.ok()) << saved.error();
}

TEST(HostLocalChanges, ASignedInAccountGetsEachChangeQueuedInOrder) {
  TempDir dir;
  const auto file = dir.path() / "credentials.json";
  plant_signed_in_profile(file, "sub-1");
  HeadlessHost host({"--credentials", file.string()});
  ASSERT_TRUE(host.ready());

  HostReply created = host.invoke("quick-add", "sync_create_task",
                                  {{"input", {{"task_list_id", "L1"}, {"title", "Buy"}}}, {"expectedContext", kContext}});
  ASSERT_TRUE(created.ok) << created.error;
  const std::string id = created.value["id"].get<std::string>();
  EXPECT_TRUE(id.starts_with("local-"));
  EXPECT_EQ(created.value["status"], "needsAction");

  HostReply updated = host.invoke(
      "main", "sync_update_task",
      {{"input", {{"task_list_id", "L1"}, {"task_id", id}, {"title", "Buy milk"}}}, {"expectedContext", kContext}});
  ASSERT_TRUE(updated.ok) << updated.error;
  EXPECT_EQ(updated.value["title"], "Buy milk");
  // The create was the first change to this task and this is the second.
  EXPECT_EQ(updated.value["local_sequence"], 2);

  HostReply moved = host.invoke("main", "sync_move_task",
                                {{"input", {{"task_list_id", "L1"}, {"task_id", id}}}, {"expectedContext", kContext}});
  ASSERT_TRUE(moved.ok) << moved.error;
  EXPECT_EQ(moved.value["title"], "Buy milk");

  HostReply deleted = host.invoke("main", "sync_delete_task",
                                  {{"taskListId", "L1"}, {"taskId", id}, {"expectedContext", kContext}});
  ASSERT_TRUE(deleted.ok) << deleted.error;
  EXPECT_TRUE(deleted.value.is_null());

  // Same account but generation 1 in place of 0: a matching sub alone is not enough.
  HostReply stale = host.invoke(
      "main", "sync_delete_task",
      {{"taskListId", "L1"}, {"taskId", id}, {"expectedContext", {{"google_data_sub", "sub-1"}, {"account_generation", 1}}}});
  EXPECT_EQ(stale.error, "ACCOUNT_CONTEXT_CHANGED");
  ASSERT_TRUE(host.idle());
  EXPECT_EQ(host.close_stdin_and_wait().status, 0);

  // The cache path is derived from the roaming base, the identifier and the sub. It is opened
  // read-only, after the host has exited.
  auto conn = sqlite::Connection::open(account_cache_path(host.roaming_base() / kAppIdentifier, "sub-1"),
                                       sqlite::read_only_flags());
  ASSERT_TRUE(conn.ok()) << conn.error();
  // The inner select sorts by id before the names are joined, so the text shows the order of
  // queueing.
  auto ops = sqlite::Statement::prepare(*conn, "SELECT group_concat(operation, ',') FROM (SELECT operation FROM "
                                               "pending_queue ORDER BY id)");
  ASSERT_TRUE(ops.ok()) << ops.error();
  ASSERT_TRUE(*ops->step());
  // Four names and no fifth: the stale delete left no row, and the accepted delete did not remove
  // the earlier rows of the same task.
  EXPECT_EQ(*ops->column_text(0), "create_task,update_task,move_task,delete_task");
}

}  // namespace
}  // namespace ardun::testing
