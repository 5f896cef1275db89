/*
 * Runs apply_remote_snapshot on a cache that already holds tasks and queued local changes, and
 * checks what it overwrites, removes, spares and confirms. The snapshot is taken as the full
 * remote state, so a cached task missing from it is deleted unless an open queue row protects it
 * or it is a placeholder for an unsent create. Rows in "confirming" are compared with the
 * snapshot, and those it bears out become "completed" and are returned by id. This has to be
 * settled before tasks are written, since a confirmed row stops protecting its task within the
 * same call.
 */
#include "sync_engine/remote_apply.hpp"

#include <gtest/gtest.h>

#include "sync_engine/cache_rows.hpp"
#include "sync_fixture.hpp"

using namespace ardun;
using namespace ardun::testing;

namespace {

// The record is filled by position, so a change to the member order of TaskRecord has to be
// repeated here. Tasks always land in list "L1", which is also the default list of apply().
TaskRecord remote(std::string id, std::string title, std::optional<std::string> parent = std::nullopt) {
  return TaskRecord{std::move(id), "L1", std::move(title), {}, {}, "needsAction", std::move(parent), "0", false, {}};
}

// A failing ASSERT only leaves this helper; the calling test carries on.
void plant(SyncFixture& f, const TaskRecord& t) {
  auto c = f.conn();
  ASSERT_TRUE(upsert_task_row(c, t).ok());
}

// Sets the stored state directly, with no send taking place, so a test can put a row at an exact
// point of its life.
void set_state(SyncFixture& f, std::int64_t id, const std::string& state) {
  auto c = f.conn();
  exec_or_fail(c, "UPDATE pending_queue SET sync_status = '" + state + "' WHERE id = " + std::to_string(id));
}

Result<std::vector<std::int64_t>> apply(SyncFixture& f, const std::vector<TaskRecord>& tasks,
                                        std::vector<TaskListRecord> lists = {{"L1", "Inbox"}}) {
  auto c = f.conn();
  return apply_remote_snapshot(c, lists, tasks);
}

std::string title_of(SyncFixture& f, const std::string& id) {
  auto c = f.conn();
  auto t = read_cached_task(c, id);
  return t.ok() && *t ? (*t)->title : "<none>";
}

}  // namespace

TEST(RemoteApply, ReplacesListsAndTasksSparingUnsentChangesAndPlaceholders) {
  SyncFixture f;
  plant(f, remote("kept", "Old"));
  plant(f, remote("gone", "Gone"));
  plant(f, remote("gone-child", "Child", "gone"));
  plant(f, remote("edited", "Edited"));
  plant(f, remote("vanished-but-open", "Mine"));
  // Each update changes the cached title and leaves an open queue row, and that row is what
  // protects the task from the snapshot.
  f.update_title("edited", "Edited locally");
  f.update_title("vanished-but-open", "Mine 2");
  const std::string local = f.create("Not yet sent");
  {
    auto c = f.conn();
    // "L0" is not in the snapshot, so it must be gone afterwards.
    exec_or_fail(c, "INSERT INTO task_lists (id, title, raw_json, updated_at) VALUES ('L0', 'Old list', '{}', '1')");
  }
  auto r = apply(f, {remote("kept", "New"), remote("edited", "Google's"), remote("fresh", "Fresh")},
                 {{"L1", "Inbox"}, {"L2", "Work"}});
  ASSERT_TRUE(r.ok()) << r.error();
  // No row was in "confirming", so there is nothing to confirm even though the snapshot was
  // applied.
  EXPECT_TRUE(r->empty());
  // "gone" and its child are deleted and "fresh" is added. "vanished-but-open" stays although
  // Google no longer has it, because its update is still unsent. The expected order relies on the
  // generated local id sorting between "kept" and "vanished-but-open".
  EXPECT_EQ(f.cached_ids(), (std::vector<std::string>{"edited", "fresh", "kept", local, "vanished-but-open"}));
  EXPECT_EQ(title_of(f, "kept"), "New");
  EXPECT_EQ(title_of(f, "edited"), "Edited locally");
  auto c = f.conn();
  EXPECT_EQ(column_values(c, "SELECT id || ':' || title || ':' || raw_json FROM task_lists ORDER BY id"),
            (std::vector<std::string>{R"(L1:Inbox:{"id":"L1","title":"Inbox"})", R"(L2:Work:{"id":"L2","title":"Work"})"}));
}

TEST(RemoteApply, NoListsAtAllEmptiesTheCacheButForPlaceholdersAndProtectedTasks) {
  SyncFixture f;
  plant(f, remote("a", "A"));
  plant(f, remote("b", "B"));
  f.update_title("b", "B2");
  const std::string local = f.create("L");
  // With no lists and no tasks, "a" has nothing to keep it, while "b" has an open update and the
  // created task is still a placeholder.
  auto r = apply(f, {}, {});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(f.cached_ids(), (std::vector<std::string>{"b", local}));
  auto c = f.conn();
  EXPECT_EQ(single_value(c, "SELECT count(*) FROM task_lists"), "0");
}

TEST(RemoteApply, ConfirmsUpdatesThatGoogleShows) {
  struct Case {
    const char* name;
    UpdateTaskInput sent;
    TaskRecord google;
    bool confirmed;
  };
  TaskRecord dated = remote("a", "A");
  dated.due = "2024-05-01T00:00:00.000Z";
  // Only fields that were sent are compared, so an update that sent nothing is confirmed whatever
  // Google shows. Due dates match by day: "2024-05-01" equals "2024-05-01T00:00:00.000Z". Empty
  // notes equal missing notes, but a date never equals a missing date.
  const Case cases[] = {
      {"title shown", {"L1", "a", "A2", {}, {}, {}}, remote("a", "A2"), true},
      {"title not shown", {"L1", "a", "A2", {}, {}, {}}, remote("a", "A"), false},
      {"bare date against Google's date-time", {"L1", "a", {}, {}, "2024-05-01", {}}, dated, true},
      {"a date against no date", {"L1", "a", {}, {}, "2024-05-01", {}}, remote("a", "A"), false},
      {"empty notes against none", {"L1", "a", {}, "", {}, {}}, remote("a", "A"), true},
      {"nothing sent", {"L1", "a", {}, {}, {}, {}}, remote("a", "Whatever"), true},
  };
  for (const auto& c : cases) {
    // A new fixture for each case keeps the queue at one row, so the id and state lists below have
    // a single entry.
    SyncFixture f;
    plant(f, remote("a", "A"));
    auto conn = f.conn();
    // Queued directly instead of through update_title, so the cached title stays "A" and the last
    // check can tell whether Google's copy was written.
    ASSERT_TRUE(enqueue_pending_operation(conn, kUpdateTaskOperation, std::nullopt, "L1", "a", "A",
                                          serialize_update_payload(c.sent))
                    .ok());
    const std::int64_t id = conn.last_insert_rowid();
    set_state(f, id, "confirming");
    auto r = apply(f, {c.google});
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    EXPECT_EQ(*r, c.confirmed ? std::vector<std::int64_t>{id} : std::vector<std::int64_t>{}) << c.name;
    EXPECT_EQ(f.states(), (std::vector<std::string>{c.confirmed ? "completed" : "confirming"})) << c.name;
    // A confirmed row no longer protects its task: Google's copy is written.
    EXPECT_EQ(title_of(f, "a"), c.confirmed ? c.google.title : "A") << c.name;
  }
}

TEST(RemoteApply, AFieldALaterUpdateSendsAgainIsNotCompared) {
  SyncFixture f;
  plant(f, remote("a", "A"));
  f.update_title("a", "A2");
  f.update_title("a", "A3");
  const auto rows = f.queue();
  set_state(f, rows[0].id, "confirming");
  // Google still shows "A", which matches neither update. The first row sent only a title, and the
  // second row sends the title again, so nothing is left to compare and the first is confirmed.
  auto r = apply(f, {remote("a", "A")});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, std::vector<std::int64_t>{rows[0].id});
  EXPECT_EQ(f.states(), (std::vector<std::string>{"completed", "waiting"}));
  EXPECT_EQ(title_of(f, "a"), "A3");  // still protected by the waiting row
}

// A later update whose send was cut off still names the created task by its local id;
// it counts as the field's later writer all the same.
TEST(RemoteApply, ALaterUpdateUnderTheLocalIdStillCountsAsTheLaterWriter) {
  // The three rows are the create, the update to "A2" and the update to "A3", in that order; only
  // the last keeps the local id after the SQL below.
  SyncFixture f;
  const std::string local = f.create("A");
  f.update_title(local, "A2");
  f.update_title(local, "A3");
  auto rows = f.queue();
  {
    // The create and the first update reached Google as "g1"; the second update did too,
    // but the process ended before it was marked.
    auto c = f.conn();
    exec_or_fail(c, "UPDATE pending_queue SET task_id = 'g1', sync_status = 'completed' WHERE id = " +
                        std::to_string(rows[0].id));
    exec_or_fail(c, "UPDATE pending_queue SET task_id = 'g1', sync_status = 'confirming' WHERE id = " +
                        std::to_string(rows[1].id));
  }
  set_state(f, rows[2].id, "waiting");
  // The confirming row sent "A2" but Google shows "A3". It is confirmed only if the third row is
  // recognised as a write to the same task, which takes the create row's link between the local id
  // and "g1".
  auto r = apply(f, {remote("g1", "A3")});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, std::vector<std::int64_t>{rows[1].id});
  // The third row stays "waiting" even though Google already shows its title, because only
  // confirming rows are settled here.
  EXPECT_EQ(f.states(), (std::vector<std::string>{"completed", "completed", "waiting"}));
}

TEST(RemoteApply, AnUpdateOfATaskGoogleLacksIsConfirmedOnlyByALaterCompletedDelete) {
  SyncFixture f;
  plant(f, remote("a", "A"));
  plant(f, remote("b", "B"));
  f.update_title("a", "A2");
  f.update_title("b", "B2");
  f.remove("b");
  auto rows = f.queue();
  set_state(f, rows[0].id, "confirming");
  set_state(f, rows[1].id, "confirming");
  set_state(f, rows[2].id, "completed");
  // Both tasks are missing from the snapshot. For "b" the completed delete explains that, so its
  // update is confirmed; for "a" nothing does, so its row stays open and keeps the task in the
  // cache.
  auto r = apply(f, {});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, std::vector<std::int64_t>{rows[1].id});
  EXPECT_EQ(f.states(), (std::vector<std::string>{"confirming", "completed", "completed"}));
  EXPECT_EQ(title_of(f, "a"), "A2") << "the unconfirmed task was refreshed or removed";
}

TEST(RemoteApply, AnErrorLeavesCacheAndQueueAsTheyWere) {
  SyncFixture f;
  plant(f, remote("a", "A"));
  plant(f, remote("gone", "Gone"));
  f.update_title("a", "A2");
  auto c = f.conn();
  // On its own this row would be confirmed, since the snapshot below shows "A2". Its unchanged
  // state therefore proves that the unreadable row stops the whole call and not just its own
  // check.
  set_state(f, f.queue()[0].id, "confirming");
  // A confirming row whose payload cannot be read.
  exec_or_fail(c,
               "INSERT INTO pending_queue (operation, task_list_id, task_id, payload_json, created_at, sync_status, "
               "operation_id) VALUES ('update_task', 'L1', 'a', '{not json', '1', 'confirming', 'op-bad')");
  auto before = column_values(c, "SELECT id || title FROM tasks ORDER BY id");
  auto queue_before = f.states();
  // A successful call would also delete "gone" and insert "new", so any partly kept write would
  // show in the comparison below.
  auto r = apply(f, {remote("a", "A2"), remote("new", "New")});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(column_values(c, "SELECT id || title FROM tasks ORDER BY id"), before);
  EXPECT_EQ(f.states(), queue_before);
}
