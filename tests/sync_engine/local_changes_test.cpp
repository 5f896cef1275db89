/*
 * Checks the changes a user makes locally: creating, updating, moving and deleting a task. Each
 * change first compares the expected account with the current one, logs that it was received, then
 * writes the cached task and a row in the pending queue in one transaction, and logs the enqueued
 * row once that succeeded. A move is the exception, as it leaves the cached task alone and only
 * queues. Tests use `SignedInStore` to plant tasks, and compare a dump of the tables and the
 * diagnostic log before and after. The last two tests call the pure rules for updates and their
 * analytics events without a store.
 */
#include "sync_engine/local_changes.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>

#include "google_tasks/account_state.hpp"
#include "local_change_fixture.hpp"
#include "sync_engine/pending_queue.hpp"

using namespace ardun;
using namespace ardun::testing;

namespace {

// A context without an epoch is not stored with the queue row, so tests that are not about
// analytics pass this one.
const MutationAnalytics kNoEpoch = analytics_with_epoch(std::nullopt);

// Also serves as a check that the change queued exactly one row. It cannot be used once a test has
// made a second change.
PendingOperation only_row(SignedInStore& store) {
  auto conn = store.conn();
  auto rows = read_pending_operations(conn);
  EXPECT_TRUE(rows.ok()) << rows.error();
  EXPECT_EQ(rows->size(), 1u);
  return rows->empty() ? PendingOperation{} : rows->back();
}

// An empty result means that the row is not in the cache, which is different from a failed read;
// the latter is reported here.
std::optional<TaskRecord> cached(SignedInStore& store, const std::string& id) {
  auto conn = store.conn();
  auto t = read_cached_task(conn, id);
  EXPECT_TRUE(t.ok()) << t.error();
  return t.ok() ? *t : std::nullopt;
}

std::vector<std::string> task_ids(SignedInStore& store) {
  auto conn = store.conn();
  return column_values(conn, "SELECT id FROM tasks ORDER BY id");
}

Json last_details(SignedInStore& store, const std::string& event) {
  Json found;
  // Each match replaces the one before, so the latest event wins. If none matches, the result is a
  // null JSON value and the caller's comparison fails.
  for (auto& r : store.diagnostics())
    if (r["event"] == event) found = r["details"];
  return found;
}

// Each local change with the arguments of a task the fixture plants.
struct Change {
  std::string name;
  // The changes return different types, so each is wrapped to give a `Status`. That lets one loop
  // run them all and compare only the error text.
  std::function<Status(App&, const AccountExpectation&)> run;
};

// All but the create need t1 in the cache, so `plant_family` has to run first. The create stands
// first in the list, and the locked-store test picks it by that index.
std::vector<Change> changes() {
  return {
      {"create",
       [](App& app, const AccountExpectation& e) -> Status {
         CreateTaskInput in{"L1", "New task", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
         // This one goes through the job, one level above `create_task_locally`, so the loops also
         // show that the job passes errors on unchanged.
         auto r = create_task_job(app, in, kNoEpoch, e);
         if (!r.ok()) return err(r.error());
         return {};
       }},
      {"update",
       [](App& app, const AccountExpectation& e) -> Status {
         UpdateTaskInput in{"L1", "t1", "Renamed", std::nullopt, std::nullopt, "completed"};
         auto r = update_task_locally(app, in, e, kNoEpoch);
         if (!r.ok()) return err(r.error());
         return {};
       }},
      {"move",
       [](App& app, const AccountExpectation& e) -> Status {
         // The list and task come first, then the parent and the task it should follow: t1 goes to
         // the top level behind t0. The cache does not hold t0, and the move is still accepted.
         MoveTaskInput in{"L1", "t1", std::nullopt, "t0"};
         auto r = move_task_locally(app, in, e, kNoEpoch);
         if (!r.ok()) return err(r.error());
         return {};
       }},
      {"delete", [](App& app, const AccountExpectation& e) { return delete_task_locally(app, "L1", "t1", kNoEpoch, e); }},
  };
}

// Three levels, t1 over c1 over g1, with x1 unrelated. Two levels could not tell a delete of
// direct subtasks from one of the whole branch.
void plant_family(SignedInStore& store) {
  store.plant(cached_task("t1", "Task one"));
  store.plant(cached_task("c1", "Child", "t1"));
  store.plant(cached_task("g1", "Grandchild", "c1"));
  store.plant(cached_task("x1", "Other"));
}

}  // namespace

TEST(LocalCreate, WritesThePlaceholderAndItsQueueRowTogether) {
  SignedInStore store;
  // Neither the parent p1 nor the previous task t0 is in the store. The create does not look them
  // up and takes them as given.
  CreateTaskInput in{"L1", "  Buy milk  ", "two litres", "2026-02-01T00:00:00.000Z", "p1", "t0"};
  auto task = create_task_locally(store.app(), in, kNoEpoch, store.expected);
  ASSERT_TRUE(task.ok()) << task.error();
  // The placeholder id stands in until the task has an id from Google. The prefix and the 16
  // random characters are what this pattern holds it to.
  EXPECT_TRUE(std::regex_match(task->id, std::regex("local-[A-Za-z0-9]{16}"))) << task->id;
  EXPECT_EQ(task->task_list_id, "L1");
  EXPECT_EQ(task->title, "  Buy milk  ");  // stored as given
  EXPECT_EQ(task->notes, "two litres");
  EXPECT_EQ(task->due, "2026-02-01T00:00:00.000Z");
  EXPECT_EQ(task->status, "needsAction");
  EXPECT_EQ(task->parent, "p1");
  EXPECT_EQ(task->position, std::nullopt);
  EXPECT_FALSE(task->completed);
  EXPECT_EQ(task->completed_at, std::nullopt);
  // The returned task has to equal the stored row member for member, so the caller can show it
  // without reading the cache again.
  EXPECT_EQ(cached(store, task->id), *task);

  PendingOperation op = only_row(store);
  EXPECT_EQ(op.operation, "create_task");
  // The placeholder goes into `local_id`, and `task_id` stays empty because Google has not given
  // the task an id yet.
  EXPECT_EQ(op.local_id, task->id);
  EXPECT_EQ(op.task_id, std::nullopt);
  EXPECT_EQ(op.task_title, "  Buy milk  ");
  EXPECT_EQ(op.sync_status, "waiting");
  // `previous` travels only in the payload.
  EXPECT_EQ(op.payload_json,
            R"({"due":"2026-02-01T00:00:00.000Z","notes":"two litres","parent":"p1","previous":"t0",)"
            R"("task_list_id":"L1","title":"  Buy milk  "})");
  EXPECT_EQ(op.analytics_context, std::nullopt);  // analytics off
  EXPECT_EQ(op.analytics_sent, 0);

  EXPECT_EQ(store.diagnostic_events(), (std::vector<std::string>{"task_mutation_received", "task_enqueued"}));
  // Comparing the whole object means an added member would fail. The title and notes of the task
  // are not among the logged details.
  EXPECT_EQ(last_details(store, "task_mutation_received"),
            Json({{"operation", "create_task"}, {"task_list_id", "L1"}, {"due", "2026-02-01T00:00:00.000Z"}}));
  EXPECT_EQ(last_details(store, "task_enqueued"),
            Json({{"operation", "create_task"}, {"task_list_id", "L1"}, {"task_id", task->id}}));
}

TEST(LocalCreate, AContextWithAnEpochIsStoredWithTheRow) {
  SignedInStore store;
  MutationAnalytics a = analytics_with_epoch("E1");
  a.task_kind = "subtask";
  CreateTaskInput in{"L1", "T", std::nullopt, std::nullopt, "p1", std::nullopt};
  ASSERT_TRUE(create_task_locally(store.app(), in, a, store.expected).ok());
  // The members are expected in the order epoch, entry point, kind, surface, which is not
  // alphabetical, unlike in the payload.
  EXPECT_EQ(only_row(store).analytics_context,
            R"({"epoch":"E1","entry_point":"main_button","task_kind":"subtask","surface":"main"})");
}

TEST(LocalDelete, RemovesTheTaskAndItsDirectSubtasksAndQueuesTheDelete) {
  SignedInStore store;
  plant_family(store);
  MutationAnalytics a = analytics_with_epoch("E1");
  ASSERT_TRUE(delete_task_locally(store.app(), "L1", "t1", a, store.expected).ok());
  // The grandchild g1 stays, although its parent c1 is gone: the delete removes the task and the
  // rows whose parent is that task, and does not go further down.
  EXPECT_EQ(task_ids(store), (std::vector<std::string>{"g1", "x1"}));
  PendingOperation op = only_row(store);
  EXPECT_EQ(op.operation, "delete_task");
  EXPECT_EQ(op.local_id, std::nullopt);
  EXPECT_EQ(op.task_list_id, "L1");
  EXPECT_EQ(op.task_id, "t1");
  // The title has to be read before the row is removed, since afterwards the cache no longer holds
  // it.
  EXPECT_EQ(op.task_title, "Task one");
  // This is the JSON text null and not an SQL NULL, so the column has a value even though a delete
  // has nothing to send besides its ids.
  EXPECT_EQ(op.payload_json, "null");
  EXPECT_EQ(op.analytics_context, R"({"epoch":"E1","entry_point":"main_button","task_kind":"task","surface":"main"})");
  EXPECT_EQ(last_details(store, "task_enqueued"),
            Json({{"operation", "delete_task"}, {"task_list_id", "L1"}, {"task_id", "t1"}}));
}

TEST(LocalDelete, ASubtaskIsReportedAsOneAndAnUncachedTaskIsStillQueued) {
  SignedInStore store;
  plant_family(store);
  // The context passed in says "task", but the cached c1 has a parent, so the stored kind becomes
  // "subtask".
  ASSERT_TRUE(delete_task_locally(store.app(), "L1", "c1", analytics_with_epoch("E1"), store.expected).ok());
  // With no cached row there is no title to store and no parent to look at, so the title is NULL
  // and the kind from the caller stays. Nothing is removed from the cache, but the delete is still
  // queued.
  ASSERT_TRUE(delete_task_locally(store.app(), "L1", "nowhere", analytics_with_epoch("E1"), store.expected).ok());
  auto conn = store.conn();
  EXPECT_EQ(column_values(conn, "SELECT task_id || ',' || coalesce(task_title, 'NULL') || ',' || "
                                "json_extract(analytics_context, '$.task_kind') FROM pending_queue ORDER BY id"),
            (std::vector<std::string>{"c1,Child,subtask", "nowhere,NULL,task"}));
  EXPECT_EQ(task_ids(store), (std::vector<std::string>{"t1", "x1"}));  // c1 took g1 with it
}

TEST(LocalDelete, DeletingALocalTaskBeforeItsCreateWasSentClearsItsAnalytics) {
  SignedInStore store;
  CreateTaskInput in{"L1", "Draft", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  auto task = create_task_locally(store.app(), in, analytics_with_epoch("E1"), store.expected);
  ASSERT_TRUE(task.ok()) << task.error();
  UpdateTaskInput edit{"L1", task->id, "Draft 2", std::nullopt, std::nullopt, std::nullopt};
  ASSERT_TRUE(update_task_locally(store.app(), edit, store.expected, analytics_with_epoch("E1")).ok());
  // The task is known only by its placeholder at this point, so the earlier rows have to be found
  // through that id.
  ASSERT_TRUE(delete_task_locally(store.app(), "L1", task->id, analytics_with_epoch("E1"), store.expected).ok());
  auto conn = store.conn();
  EXPECT_EQ(column_values(conn, "SELECT operation || ',' || sync_status || ',' || coalesce(analytics_context, 'NULL') "
                                "|| ',' || analytics_sent FROM pending_queue ORDER BY id"),
            (std::vector<std::string>{"create_task,waiting,NULL,1", "update_task,waiting,NULL,1",
                                      "delete_task,waiting,NULL,0"}));
  EXPECT_EQ(task_ids(store), std::vector<std::string>{});
}

TEST(LocalUpdate, AppliesTheGivenMembersAndAnswersTheQueueSequence) {
  SignedInStore store;
  store.plant(cached_task("t1", "Task one", "p0"));
  // The list differs from the cached L1 on purpose, so the checks below can tell which of the two
  // each place uses. Notes are given as an empty text and the due date is not given at all.
  UpdateTaskInput in{"L-other", "t1", "Renamed", "", std::nullopt, "completed"};
  auto r = update_task_locally(store.app(), in, store.expected, analytics_with_epoch("E1"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->task.title, "Renamed");
  EXPECT_EQ(r->task.notes, "");  // an empty string is a value
  EXPECT_EQ(r->task.status, "completed");
  EXPECT_TRUE(r->task.completed);
  ASSERT_TRUE(r->task.completed_at.has_value());
  // The completion time is stored as a plain number in text form, not as a formatted date.
  EXPECT_TRUE(std::regex_match(*r->task.completed_at, std::regex("[1-9][0-9]*")));
  EXPECT_EQ(r->task.task_list_id, "L1");  // the cached row keeps its list
  EXPECT_EQ(r->task.parent, "p0");
  EXPECT_EQ(r->task.position, "00001");
  EXPECT_EQ(cached(store, "t1"), r->task);

  PendingOperation op = only_row(store);
  // The caller gets the id of the queue row, which it can compare with the mutation sequence of a
  // snapshot.
  EXPECT_EQ(r->local_sequence, op.id);
  EXPECT_EQ(op.operation, "update_task");
  EXPECT_EQ(op.task_list_id, "L-other");  // the queue carries the input's list
  EXPECT_EQ(op.task_id, "t1");
  EXPECT_EQ(op.task_title, "Renamed");
  EXPECT_EQ(op.payload_json,
            R"({"due":null,"notes":"","status":"completed","task_id":"t1","task_list_id":"L-other","title":"Renamed"})");
  // The context came in with the kind "task"; the cached parent p0 turns it into "subtask".
  EXPECT_EQ(op.analytics_context,
            R"({"epoch":"E1","entry_point":"main_button","task_kind":"subtask","surface":"main"})");

  // This event is logged from the input before the cache is read, so it names L-other. The
  // enqueued event further down names L1, the list of the cached row. Emptied notes count as
  // changed, and the due date that was not given does not.
  EXPECT_EQ(last_details(store, "task_mutation_received"),
            Json({{"operation", "update_task"},
                  {"task_list_id", "L-other"},
                  {"task_id", "t1"},
                  {"changed_fields", {"title", "notes", "status"}},
                  {"due", nullptr},
                  {"status", "completed"}}));
  EXPECT_EQ(last_details(store, "task_enqueued"),
            Json({{"operation", "update_task"},
                  {"task_list_id", "L1"},
                  {"task_id", "t1"},
                  {"changed_fields", {"title", "notes", "status"}}}));

  // Another update, with nothing given: the row is rewritten unchanged and queued again.
  UpdateTaskInput nothing{"L1", "t1", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  auto again = update_task_locally(store.app(), nothing, store.expected, kNoEpoch);
  ASSERT_TRUE(again.ok()) << again.error();
  // An empty edit is not dropped: it takes a new queue row and a higher sequence.
  EXPECT_GT(again->local_sequence, r->local_sequence);
  // Equality includes the completion time, so an update without a status does not renew it.
  EXPECT_EQ(again->task, r->task);
  auto conn = store.conn();
  EXPECT_EQ(single_value(conn, "SELECT payload_json FROM pending_queue WHERE id = " +
                                   std::to_string(again->local_sequence)),
            R"({"due":null,"notes":null,"status":null,"task_id":"t1","task_list_id":"L1","title":null})");
  EXPECT_EQ(last_details(store, "task_enqueued")["changed_fields"], Json::array());
}

TEST(LocalMove, OnlyQueuesTheMoveAndAnswersTheCachedRow) {
  SignedInStore store;
  plant_family(store);
  auto before = store.dump();
  MoveTaskInput in{"L1", "c1", std::nullopt, "x1"};
  auto r = move_task_locally(store.app(), in, store.expected, analytics_with_epoch("E1"));
  ASSERT_TRUE(r.ok()) << r.error();
  // The answer still has t1 as parent although the move asks for the top level. The new place
  // reaches the cache only through a later sync.
  EXPECT_EQ(*r, cached_task("c1", "Child", "t1"));
  auto after = store.dump();
  // The queue and its counter have to change here, so both dumps are cut down to the task rows.
  // The colon in the prefix keeps task_lists rows out as well.
  std::erase_if(before, [](const std::string& s) { return !s.starts_with("tasks:"); });
  std::erase_if(after, [](const std::string& s) { return !s.starts_with("tasks:"); });
  EXPECT_EQ(after, before);
  PendingOperation op = only_row(store);
  EXPECT_EQ(op.operation, "move_task");
  EXPECT_EQ(op.task_id, "c1");
  EXPECT_EQ(op.task_title, "Child");
  // A missing parent is written as null and not left out, which tells a move to the top level.
  EXPECT_EQ(op.payload_json, R"({"parent":null,"previous":"x1","task_id":"c1","task_list_id":"L1"})");
  EXPECT_EQ(op.analytics_context,
            R"({"epoch":"E1","entry_point":"main_button","task_kind":"subtask","surface":"main"})");
  EXPECT_EQ(last_details(store, "task_enqueued"),
            Json({{"operation", "move_task"}, {"task_list_id", "L1"}, {"task_id", "c1"}}));
}

TEST(LocalUpdateAndMove, ATaskTheCacheDoesNotHoldIsRefusedAndNothingIsQueued) {
  SignedInStore store;
  plant_family(store);
  const auto before = store.dump();
  UpdateTaskInput update{"L1", "missing", "T", std::nullopt, std::nullopt, std::nullopt};
  auto u = update_task_locally(store.app(), update, store.expected, kNoEpoch);
  ASSERT_FALSE(u.ok());
  EXPECT_EQ(u.error(), "本地缓存中没有找到要更新的任务");
  MoveTaskInput move{"L1", "missing", std::nullopt, std::nullopt};
  auto m = move_task_locally(store.app(), move, store.expected, kNoEpoch);
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error(), "Local cached task not found for move");
  EXPECT_EQ(store.dump(), before);
  // Both calls are logged as received, and neither reaches the enqueued event. The receipt is
  // therefore logged before the cache is searched.
  EXPECT_EQ(store.diagnostic_events(), (std::vector<std::string>{"task_mutation_received", "task_mutation_received"}));
}

TEST(LocalChanges, AChangedAccountIsRefusedBeforeAnythingIsWritten) {
  struct Case {
    std::string name;
    std::function<void(SignedInStore&)> change_account;
    AccountExpectation expected;
  };
  // The first three cases change the account under a correct expectation; the last two leave the
  // account alone and pass a wrong expectation. The fixture's own expectation is kSub with
  // generation 0, so moving the generation to 1 is enough to be refused with the same sub.
  const std::vector<Case> cases = {
      {"generation moved on", [](SignedInStore& s) { s.process->google().account_generation = 1; }, {kSub, 0}},
      {"another account signed in", [](SignedInStore& s) { s.machine.sign_in("sub-2"); }, {kSub, 0}},
      {"signed out", [](SignedInStore& s) { s.machine.sign_in(std::nullopt); }, {kSub, 0}},
      {"expectation without a sub", [](SignedInStore&) {}, {"", 0}},
      {"expectation of another account", [](SignedInStore&) {}, {"sub-2", 0}},
  };
  for (const Case& c : cases) {
    for (const Change& change : changes()) {
      SCOPED_TRACE(c.name + " / " + change.name);
      // A new store for each of the 5 * 4 = 20 runs, since a change of account would carry over
      // into the next run.
      SignedInStore store;
      plant_family(store);
      const auto before = store.dump();
      c.change_account(store);
      Status s = change.run(store.app(), c.expected);
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error(), "ACCOUNT_CONTEXT_CHANGED");
      // The dump reads the file of kSub by its path, so it still shows the right store after
      // another account signed in or the account signed out.
      EXPECT_EQ(store.dump(), before);
      // The empty log shows that the account is compared before even the receipt is recorded.
      EXPECT_EQ(store.diagnostic_events(), std::vector<std::string>{});
    }
  }
}

TEST(LocalChanges, AStoreFailureInsideTheTransactionLeavesCacheAndQueueAsTheyWere) {
  // Real failures of the store's own statements, raised by triggers on the tables.
  struct Case {
    std::string name;
    std::string trigger;
    std::set<std::string> refused;  // the changes that run the refused statement
  };
  // Crossed with the four changes this gives 16 runs. The sets name 4 + 2 + 1 + 1 = 8 that have to
  // fail; the other 8 have to succeed, which shows that a change does not run statements it does
  // not need.
  const std::vector<Case> cases = {
      {"queue row refused", "BEFORE INSERT ON pending_queue", {"create", "update", "move", "delete"}},
      // The task write is an upsert: its insert fires for an update too.
      {"task insert refused", "BEFORE INSERT ON tasks", {"create", "update"}},
      {"task update refused", "BEFORE UPDATE ON tasks", {"update"}},
      {"task delete refused", "BEFORE DELETE ON tasks", {"delete"}},
  };
  for (const Case& c : cases) {
    for (const Change& change : changes()) {
      SCOPED_TRACE(c.name + " / " + change.name);
      SignedInStore store;
      plant_family(store);
      // A queue row that an earlier change left, so the counter has moved.
      {
        auto conn = store.conn();
        // This has to come before the trigger, which in the first case would refuse this row as
        // well.
        ASSERT_TRUE(
            enqueue_pending_operation(conn, "delete_task", std::nullopt, "L1", "old", std::nullopt, Json(nullptr))
                .ok());
        // RAISE(ABORT) undoes only the statement that fired the trigger. Writes made earlier in
        // the transaction go back only if the change itself rolls back.
        exec_or_fail(conn, "CREATE TRIGGER refuse " + c.trigger + " BEGIN SELECT RAISE(ABORT, 'STORE_REFUSED'); END");
      }
      const auto before = store.dump();
      Status s = change.run(store.app(), store.expected);
      // A change that never runs the refused statement goes through.
      if (!c.refused.contains(change.name)) {
        EXPECT_TRUE(s.ok()) << s.error();
        continue;
      }
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error(), "STORE_REFUSED");
      // The dump includes sqlite_sequence, so an id taken by a queue row that was rolled back must
      // not show in the counter either.
      EXPECT_EQ(store.dump(), before);
      EXPECT_EQ(store.diagnostic_events(), std::vector<std::string>{"task_mutation_received"});
      // Once the cause is gone the same change goes through.
      auto conn = store.conn();
      exec_or_fail(conn, "DROP TRIGGER refuse");
      Status retry = change.run(store.app(), store.expected);
      EXPECT_TRUE(retry.ok()) << retry.error();
      // One row is the earlier delete and one comes from the retry. A third would mean that the
      // refused attempt had left something behind.
      EXPECT_EQ(store.queue_rows(), 2);
    }
  }
}

TEST(LocalChanges, AStoreLockedByASyncRunAnswersItsTextAndWritesNothing) {
  SignedInStore store;
  plant_family(store);
  const auto before = store.dump();
  auto sync_run = store.conn();
  // BEGIN IMMEDIATE takes the write lock at once, without a write. A plain BEGIN would hold no
  // lock yet, and the change would go through.
  ASSERT_TRUE(sync_run.exec("BEGIN IMMEDIATE").ok());
  // The busy timeout runs out after five seconds.
  Status s = changes()[0].run(store.app(), store.expected);
  // Rolled back before the result is judged, so the lock is gone by the time the store is dumped.
  ASSERT_TRUE(sync_run.exec("ROLLBACK").ok());
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "database is locked");
  EXPECT_EQ(store.dump(), before);
}

TEST(LocalUpdate, AppliesMembersByTheRules) {
  TaskRecord open = cached_task("t1", "T");
  // Used for the cases that start from a completed task. Its time of 100 differs from the 500
  // passed as the current time, so a renewed time can be told from a kept one.
  TaskRecord done = open;
  done.status = "completed";
  done.completed = true;
  done.completed_at = "100";
  struct Case {
    std::string name;
    TaskRecord row;
    UpdateTaskInput input;
    std::function<void(TaskRecord&)> expect;  // edits the row into the expected one
  };
  const std::vector<Case> cases = {
      {"nothing given", open, {"L9", "t9", std::nullopt, std::nullopt, std::nullopt, std::nullopt}, [](TaskRecord&) {}},
      {"completing", open, {"L1", "t1", std::nullopt, std::nullopt, std::nullopt, "completed"},
       [](TaskRecord& t) {
         t.status = "completed";
         t.completed = true;
         t.completed_at = "500";
       }},
      {"completing again renews the time", done, {"L1", "t1", std::nullopt, std::nullopt, std::nullopt, "completed"},
       [](TaskRecord& t) { t.completed_at = "500"; }},
      {"another case is not completed", done, {"L1", "t1", std::nullopt, std::nullopt, std::nullopt, "Completed"},
       [](TaskRecord& t) {
         t.status = "Completed";
         t.completed = false;
         t.completed_at.reset();
       }},
      {"empty texts are values", open, {"L1", "t1", "", "", "", std::nullopt},
       [](TaskRecord& t) {
         t.title = "";
         t.notes = "";
         t.due = "";
       }},
      {"without status completion stays", done, {"L1", "t1", "New", std::nullopt, std::nullopt, std::nullopt},
       [](TaskRecord& t) { t.title = "New"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TaskRecord expected = c.row;
    c.expect(expected);
    // The row, the input and the time are all passed in, so the result does not depend on a clock
    // or a store.
    EXPECT_EQ(apply_task_update(c.row, c.input, "500"), expected);
  }
}

TEST(LocalUpdate, ChoosesItsAnalyticsEventFromTheRowBeforeAndAfter) {
  TaskRecord base = cached_task("t1", "T");
  // Works on a copy of `base`, so an edit made for one case does not show in another.
  auto with = [&](std::function<void(TaskRecord&)> f) {
    TaskRecord t = base;
    f(t);
    return t;
  };
  // Sets the flag and leaves the status word alone, because the choice of the event looks at the
  // flag.
  auto completed = [](TaskRecord& t) { t.completed = true; };
  struct Case {
    std::string name;
    TaskRecord before, after;
    std::optional<std::string> event, change_kind;
  };
  // A change of completion wins over any edit made with it. Otherwise the kind follows the edited
  // members: due alone gives "due_date", title or notes give "content", and both groups together
  // give "multiple". Going from no value to an empty text counts as an edit, while a new status
  // word without a change of the flag gives no event.
  const std::vector<Case> cases = {
      {"completed", base, with(completed), "adx_task_complete_local", std::nullopt},
      {"completed with an edit", base, with([](TaskRecord& t) { t.completed = true; t.title = "x"; }),
       "adx_task_complete_local", std::nullopt},
      {"reopened", with(completed), base, "adx_task_reopen_local", std::nullopt},
      {"nothing changed", base, base, std::nullopt, std::nullopt},
      {"only status word changed", base, with([](TaskRecord& t) { t.status = "other"; }), std::nullopt, std::nullopt},
      {"due set to empty", base, with([](TaskRecord& t) { t.due = ""; }), "adx_task_edit_local", "due_date"},
      {"notes set to empty", base, with([](TaskRecord& t) { t.notes = ""; }), "adx_task_edit_local", "content"},
      {"title", base, with([](TaskRecord& t) { t.title = "U"; }), "adx_task_edit_local", "content"},
      {"title and due", base, with([](TaskRecord& t) { t.title = "U"; t.due = "d"; }), "adx_task_edit_local",
       "multiple"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = choose_update_event(c.before, c.after);
    EXPECT_EQ(e.has_value(), c.event.has_value());
    // Names are compared only when both sides have an event; a mismatch in presence was already
    // reported by the line above.
    if (e && c.event) {
      EXPECT_EQ(e->name, *c.event);
      EXPECT_EQ(e->change_kind, c.change_kind);
    }
  }
}
