/*
 * Drives the push of queued local changes to Google and checks four things after it: the queue
 * rows, the cached tasks, the calls that were made and the diagnostic events. A test makes its
 * changes through the fixture, which fills cache and queue, then pushes up to a bound on the row
 * id and compares. The first group talks to a fake HTTP API and sees requests and replies; the
 * second uses a remote held in memory and sees a log of calls. Waits between attempts go to the
 * fixture's clock, which records them. Failures are planned before the push and used up in order.
 */
#include "sync_engine/queue_push.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "fakes/memory_task_remote.hpp"
#include "sync_engine/cache_rows.hpp"
#include "core/sync_errors.hpp"
#include "sync_fixture.hpp"

using namespace ardun;
using namespace ardun::testing;
using namespace std::chrono_literals;

namespace {

// A reply that never comes: the request went out, but the caller cannot tell what became of it.
FakeReply closed_connection() {
  FakeReply r;
  r.close_without_reply = true;
  return r;
}

struct Pushed {
  Status status;
  std::uint64_t processed = 0;
};

// Opens a new connection for each push, so nothing carries over between pushes except what is in
// the store. The bound is the highest row id that may be sent, itself included; nullopt means
// there is no batch. The processed count is filled in even when the status is an error.
Pushed push(SyncFixture& f, std::optional<std::int64_t> bound) {
  auto c = f.conn();
  Pushed out;
  out.status = push_pending_batch(f.app, c, f.remote, bound, out.processed);
  return out;
}
// The bound is taken from the queue at the time of the call, so it covers all rows queued so far.
// An empty queue has no last row and gives nullopt.
Pushed push_all(SyncFixture& f) { return push(f, f.queue().empty() ? std::nullopt : std::optional(f.queue().back().id)); }

// Returns only the details of matching events, in the order they were logged, so tests can index
// them by attempt.
std::vector<Json> events_named(SyncFixture& f, const std::string& name) {
  std::vector<Json> out;
  for (auto& d : f.diagnostics())
    if (d["event"] == name) out.push_back(d["details"]);
  return out;
}

}  // namespace

// The waiting row shows that the missing bound, not an empty queue, is what keeps the push quiet.
TEST(QueuePush, NoBatchBoundSendsNothing) {
  SyncFixture f;
  f.create("A");
  auto p = push(f, std::nullopt);
  ASSERT_TRUE(p.status.ok()) << p.status.error();
  EXPECT_EQ(p.processed, 0u);
  EXPECT_TRUE(f.writes().empty());
  EXPECT_EQ(f.states(), (std::vector<std::string>{"waiting"}));
}

// All four rows are queued while the parent has only its local id. Once the create is answered,
// the rows behind it must be sent with Google's id, both as the target of the update and move and
// as the parent of the child.
TEST(QueuePush, LaterRowsOfALocalTaskAreSentWithGooglesId) {
  SyncFixture f;
  f.seed("s", "Sibling");
  const std::string parent = f.create("Parent");
  f.update_title(parent, "Parent 2");
  f.move(parent, std::nullopt, "s");
  const std::string child = f.create("Child", parent);
  auto p = push_all(f);
  ASSERT_TRUE(p.status.ok()) << p.status.error();
  EXPECT_EQ(p.processed, 4u);

  auto rows = f.queue();
  ASSERT_EQ(rows.size(), 4u);
  const std::string google_parent = *rows[0].task_id;  // the create row keeps Google's id
  EXPECT_FALSE(google_parent.starts_with("local-"));
  EXPECT_EQ(f.writes(), (std::vector<std::string>{"POST /tasks/v1/lists/L1/tasks",
                                                  "PATCH /tasks/v1/lists/L1/tasks/" + google_parent,
                                                  "POST /tasks/v1/lists/L1/tasks/" + google_parent + "/move",
                                                  "POST /tasks/v1/lists/L1/tasks"}));
  // The new id is written into the queued row too, not just used for the request.
  EXPECT_EQ(rows[1].task_id, google_parent);
  // A sent update ends as confirming, not completed, while creates, moves and deletes complete at
  // once.
  EXPECT_EQ(f.states(), (std::vector<std::string>{"completed", "confirming", "completed", "completed"}));
  auto google_child = f.api.task("L1", *rows[3].task_id);
  ASSERT_TRUE(google_child);
  EXPECT_EQ(google_child->parent, google_parent);
  EXPECT_EQ(f.api.task("L1", google_parent)->title, "Parent 2");
  // No placeholder is left: both tasks are cached under Google's ids.
  for (const auto& id : f.cached_ids()) EXPECT_FALSE(id.starts_with("local-")) << id;
  // The sibling, the parent and the child: the placeholders were replaced, not kept beside the new
  // entries.
  EXPECT_EQ(f.cached_ids().size(), 3u);
  (void)child;
}

// Covers a front end that keeps using an old local id after Google's id is known. The completed
// create row still links the two, so a later push can translate the id.
TEST(QueuePush, ARowQueuedAfterTheCreateWasSentResolvesTheLocalIdInALaterPush) {
  SyncFixture f;
  const std::string local = f.create("A");
  const std::string child = f.create("Child", local);
  // Only the parent's create is in this batch; the child waits, its placeholder too.
  auto first = push(f, f.queue().front().id);
  ASSERT_TRUE(first.status.ok()) << first.status.error();
  const std::string google_id = *f.queue().front().task_id;
  auto c = f.conn();
  auto cached_child = read_cached_task(c, child);
  ASSERT_TRUE(cached_child.ok() && *cached_child) << "the local subtask was dropped";
  // The child itself is still local, but its parent link already points to Google's id. Without
  // that it would hang from a placeholder that no longer exists.
  EXPECT_EQ((*cached_child)->parent, google_id);

  f.update_title(child, "Child 2");
  f.remove(local);  // the front end still knows the parent by its local id
  auto second = push_all(f);
  ASSERT_TRUE(second.status.ok()) << second.status.error();
  // In queue order: create of the parent, create of the child, update of the child, delete of the
  // parent.
  EXPECT_EQ(f.states(), (std::vector<std::string>{"completed", "completed", "confirming", "completed"}));
  EXPECT_FALSE(f.api.task("L1", google_id)) << "the delete did not reach Google";
  const auto w = f.writes();
  ASSERT_EQ(w.size(), 4u);
  EXPECT_EQ(w[3], "DELETE /tasks/v1/lists/L1/tasks/" + google_id);
}

// Two planned failures hit the same move, so the third attempt succeeds. The wait doubles, and no
// wait follows the success. A move can be repeated because sending it again does not make a second
// task, unlike a create.
TEST(QueuePush, APassingFailureIsRetriedAfterOneTwoAndFourSeconds) {
  SyncFixture f;
  f.seed("a", "A");
  f.seed("b", "B");
  f.move("b", std::nullopt, std::nullopt);
  f.api.fail_next("POST", google_error_reply(500));
  f.api.fail_next("POST", closed_connection());
  auto p = push_all(f);
  ASSERT_TRUE(p.status.ok()) << p.status.error();
  EXPECT_EQ(p.processed, 1u);
  EXPECT_EQ(f.account.clock.sleeps(), (std::vector<std::chrono::milliseconds>{1000ms, 2000ms}));
  auto row = f.queue().back();
  // Counts every send, including the successful one: two failures and one success make 3.
  EXPECT_EQ(row.attempt_count, 3);
  EXPECT_EQ(row.sync_status, "completed");
  auto retries = events_named(f, "queue_item_retry_scheduled");
  ASSERT_EQ(retries.size(), 2u);
  // Names the attempt that just failed, counted from 1, along with the wait before the next one.
  EXPECT_EQ(retries[0]["attempt"], 1);
  EXPECT_EQ(retries[0]["retry_in_seconds"], 1);
  EXPECT_EQ(retries[0]["status"], "error");
  EXPECT_EQ(retries[1]["retry_in_seconds"], 2);
  // A dropped connection is reported as offline, while the HTTP 500 before it is a plain error.
  EXPECT_EQ(retries[1]["status"], "offline");
  auto syncing = events_named(f, "queue_item_syncing");
  ASSERT_EQ(syncing.size(), 3u);
  EXPECT_EQ(syncing[2]["attempt"], 3);
  EXPECT_EQ(syncing[2]["task_list_id"], "L1");
  auto done = events_named(f, "queue_item_completed");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0], (Json{{"queue_id", row.id}, {"operation", "move_task"}, {"task_id", "b"}, {"attempts", 3}}));
}

// The patch itself succeeds, but the title in Google's answer never matches the one sent, so the
// update counts as not confirmed and is tried again. After the first attempt there are three more,
// with waits of 1, 2 and 4 seconds, and then the row fails.
TEST(QueuePush, AnUpdateGoogleNeverShowsFailsAfterFourAttemptsAndHoldsBackTheRest) {
  SyncFixture f;
  f.seed("a", "A");
  f.update_title("a", "A2");
  f.remove("a");
  f.api.alter_patch_reply([](Json& j) { j["title"] = "something else"; });
  auto p = push_all(f);
  ASSERT_FALSE(p.status.ok());
  EXPECT_NE(p.status.error().find("REMOTE_UPDATE_NOT_CONFIRMED"), std::string::npos) << p.status.error();
  EXPECT_EQ(f.account.clock.sleeps(), (std::vector<std::chrono::milliseconds>{1000ms, 2000ms, 4000ms}));
  auto rows = f.queue();
  EXPECT_EQ(rows[0].sync_status, "failed");
  EXPECT_EQ(rows[0].attempt_count, 4);
  EXPECT_EQ(rows[0].last_error, p.status.error());
  // The delete must not overtake the failed update of the same task, so the push stops there.
  EXPECT_EQ(rows[1].sync_status, "waiting");
  auto failed = events_named(f, "queue_item_failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0]["attempts"], 4);
  EXPECT_EQ(failed[0]["status"], "error");
  EXPECT_TRUE(f.api.task("L1", "a")) << "the delete behind the failed row was sent";
}

// After a 500 or a dropped connection the task may already exist on Google. Sending the create
// again at once could make a second one, so the row goes to reconciliation and the push stops with
// the row behind it still waiting.
TEST(QueuePush, ACreateWithAnUncertainOutcomeIsSetAsideWithoutARetry) {
  for (FakeReply reply : {google_error_reply(500), closed_connection()}) {
    SyncFixture f;
    f.create("A");
    f.create("B");
    f.api.fail_next("POST", reply);
    auto p = push_all(f);
    ASSERT_FALSE(p.status.ok());
    EXPECT_EQ(p.status.error(), kRemoteResultUncertainPushText);
    EXPECT_TRUE(f.account.clock.sleeps().empty());
    auto rows = f.queue();
    EXPECT_EQ(rows[0].sync_status, "reconciliation");
    EXPECT_EQ(rows[0].last_error, std::string(kRemoteResultUncertainRowText));
    EXPECT_EQ(rows[1].sync_status, "waiting");
    // Setting a row aside is not a failure, so no failed event may be logged.
    EXPECT_TRUE(events_named(f, "queue_item_failed").empty());
    // The next push looks for it on Google first; it never arrived, so it goes out again,
    // ahead of the one behind it.
    auto again = push_all(f);
    ASSERT_TRUE(again.status.ok()) << again.status.error();
    // The failed POST of A, its second send, and B.
    EXPECT_EQ(f.writes().size(), 3u);
    std::vector<std::string> titles;
    for (const auto& t : f.api.tasks("L1")) titles.push_back(t.title);
    // The list shows the newest task first, so B on top means that A was created before it.
    EXPECT_EQ(titles, (std::vector<std::string>{"B", "A"}));
  }
}

// A create whose outcome is unknown (a crash during its send) is looked for on Google
// before anything is pushed.
TEST(QueuePush, AnUncertainCreateIsResolvedFromGooglesListFirst) {
  // Google holds two matching tasks, none, or cannot be read; in the last case the create was
  // answered and the ids were already swapped, but the row had not been marked as completed.
  enum class Google { has_it, lacks_it, unreadable, answered_before_the_crash };
  for (Google g : {Google::has_it, Google::lacks_it, Google::unreadable, Google::answered_before_the_crash}) {
    SCOPED_TRACE(static_cast<int>(g));
    SyncFixture f;
    f.seed("known", "A");  // cached already: never taken for the create
    const std::string parent = f.create("A");
    const std::string child = f.create("B", parent);
    f.update_title(parent, "A2");
    auto rows = f.queue();
    {
      auto c = f.conn();
      // Puts the row into the state directly, as if an earlier push had stopped in the middle of
      // the send.
      exec_or_fail(c, "UPDATE pending_queue SET sync_status = 'reconciliation' WHERE id = " +
                          std::to_string(rows[0].id));
    }
    // Same title but different notes, so it must not be mistaken for the lost create.
    FakeTask other_notes = fake_task("other", "A");
    other_notes.notes = "n";
    f.api.add_task("L1", other_notes);
    if (g == Google::has_it || g == Google::answered_before_the_crash) f.api.add_task("L1", fake_task("g-A", "A"));
    if (g == Google::has_it) f.api.add_task("L1", fake_task("g-A-later", "A"));
    if (g == Google::unreadable) f.api.fail_next("GET", google_error_reply(500));
    if (g == Google::answered_before_the_crash) {
      auto c = f.conn();
      exec_or_fail(c, "UPDATE pending_queue SET task_id = 'g-A' WHERE id = " + std::to_string(rows[0].id));
      // Rebuilds the cache as it looks after the answer was taken in: the task under Google's id,
      // the placeholder gone and the child linked to the new parent.
      TaskRecord placed{"g-A", "L1", "A", {}, {}, "needsAction", {}, "1", false, {}};
      ASSERT_TRUE(upsert_task_row(c, placed).ok());
      exec_or_fail(c, "DELETE FROM tasks WHERE id = '" + parent + "'");
      exec_or_fail(c, "UPDATE tasks SET parent = 'g-A' WHERE id = '" + child + "'");
    }

    auto p = push_all(f);
    ASSERT_TRUE(p.status.ok()) << p.status.error();
    auto after = f.queue();
    // A list that cannot be read proves nothing about the create, so the row stays set aside and
    // nothing behind it goes out. The push still returns ok.
    if (g == Google::unreadable) {
      EXPECT_EQ(f.states(), (std::vector<std::string>{"reconciliation", "waiting", "waiting"}));
      EXPECT_TRUE(f.writes().empty());
      continue;
    }
    const std::string google_parent = *after[0].task_id;
    if (g == Google::lacks_it) {
      EXPECT_EQ(f.writes().front(), "POST /tasks/v1/lists/L1/tasks");  // sent again, first
      EXPECT_EQ(f.writes().size(), 3u);
    } else {
      // In the has_it case g-A was added before g-A-later, so it is the one taken.
      EXPECT_EQ(google_parent, "g-A");  // the first one in Google's order
      // The parent's create is not repeated: only the child's create and the parent's update are
      // sent.
      EXPECT_EQ(f.writes(), (std::vector<std::string>{"POST /tasks/v1/lists/L1/tasks",
                                                      "PATCH /tasks/v1/lists/L1/tasks/g-A"}));
    }
    EXPECT_EQ(f.states(), (std::vector<std::string>{"completed", "completed", "confirming"}));
    EXPECT_EQ(f.api.task("L1", *after[1].task_id)->parent, google_parent);
    EXPECT_EQ(f.api.task("L1", google_parent)->title, "A2");
    for (const auto& id : f.cached_ids()) EXPECT_FALSE(id.starts_with("local-")) << id;
  }
}

// Retrying cannot turn a refusal into a success, so the row fails on its first attempt and there
// is no wait.
TEST(QueuePush, RefusalsFailTheRowAtOnce) {
  struct Case {
    int status;
    const char* code;
  } cases[] = {{401, "auth_required"}, {403, "forbidden"}, {404, "not_found"}};
  for (const auto& c : cases) {
    SyncFixture f;
    f.seed("a", "A");
    f.update_title("a", "A2");
    f.api.fail_next("PATCH", google_error_reply(c.status));
    // The first 401 leads to a token refresh and a second try, so two are planned to make the
    // refusal final. Both sends together count as one attempt, as the check on attempts below
    // shows.
    if (c.status == 401) {
      f.api.fail_next("PATCH", google_error_reply(401));
      f.serve_refresh(FakeTasksApi::kToken);
    }
    auto p = push_all(f);
    ASSERT_FALSE(p.status.ok()) << c.code;
    EXPECT_EQ(classify_sync_error(p.status.error()), c.code);
    EXPECT_EQ(f.states(), (std::vector<std::string>{"failed"})) << c.code;
    EXPECT_TRUE(f.account.clock.sleeps().empty()) << c.code;
    auto failed = events_named(f, "queue_item_failed");
    ASSERT_EQ(failed.size(), 1u) << c.code;
    EXPECT_EQ(failed[0]["attempts"], 1);
    EXPECT_EQ(failed[0]["status"], c.code);
  }
}

// A 404 on a delete means that the wanted result is already there, so the row completes and the
// push goes on to the update of b.
TEST(QueuePush, ADeleteOfATaskGoogleNoLongerHasCompletes) {
  SyncFixture f;
  f.seed("a", "A");
  f.seed("b", "B");
  f.remove("a");
  f.update_title("b", "B2");
  f.api.fail_next("DELETE", google_error_reply(404));
  auto p = push_all(f);
  ASSERT_TRUE(p.status.ok()) << p.status.error();
  EXPECT_EQ(p.processed, 2u);
  auto rows = f.queue();
  EXPECT_EQ(rows[0].sync_status, "completed");
  EXPECT_EQ(rows[0].analytics_sent, 1);
  EXPECT_EQ(rows[1].sync_status, "confirming");
  EXPECT_EQ(f.api.task("L1", "b")->title, "B2");
}

// With no Google id to be found there is nothing to delete remotely. The rows still count as
// processed and are logged as completed, so they do not block the queue.
TEST(QueuePush, DeletesThatNeverReachedGoogleCompleteWithoutACall) {
  SyncFixture f;
  auto c = f.conn();
  // A delete of a local id whose create was never sent, and one without a task id.
  ASSERT_TRUE(enqueue_pending_operation(c, kDeleteTaskOperation, std::nullopt, "L1", "local-never", std::nullopt,
                                        Json(nullptr))
                  .ok());
  ASSERT_TRUE(
      enqueue_pending_operation(c, kDeleteTaskOperation, std::nullopt, "L1", std::nullopt, std::nullopt, Json(nullptr))
          .ok());
  auto p = push_all(f);
  ASSERT_TRUE(p.status.ok()) << p.status.error();
  EXPECT_EQ(p.processed, 2u);
  EXPECT_TRUE(f.writes().empty());
  for (auto& r : f.queue()) {
    EXPECT_EQ(r.sync_status, "completed");
    EXPECT_EQ(r.analytics_sent, 1);
  }
  EXPECT_EQ(events_named(f, "queue_item_completed").size(), 2u);
}

TEST(QueuePush, AnUpdateWithALaterOpenRowKeepsTheLocalState) {
  SyncFixture f;
  f.seed("a", "A");
  f.update_title("a", "A2");
  f.update_title("a", "A3");
  auto p = push(f, f.queue().front().id);  // the second update lies above the bound
  ASSERT_TRUE(p.status.ok()) << p.status.error();
  EXPECT_EQ(f.api.task("L1", "a")->title, "A2");
  auto c = f.conn();
  // Google's answer to the first update carries A2. Writing it to the cache would undo the newer
  // local title A3, whose row is still open.
  EXPECT_EQ((*read_cached_task(c, "a"))->title, "A3");
  EXPECT_EQ(f.states(), (std::vector<std::string>{"confirming", "waiting"}));
  EXPECT_EQ(events_named(f, "queue_item_waiting_confirmation").size(), 1u);
}

TEST(QueuePush, AnotherSignedInAccountStopsThePushBeforeTheRowIsMarked) {
  SyncFixture f;
  f.seed("a", "A");
  f.update_title("a", "A2");
  // Opened before the account changes, so this connection stays on the store of sub-1.
  auto c = f.conn();
  const std::int64_t bound = f.queue().back().id;
  std::uint64_t processed = 0;
  // The store stays sub-1's; the credentials now name another account.
  f.account.sign_in("sub-2", "refresh-2", ada_profile("sub-2"));
  Status s = push_pending_batch(f.app, c, f.remote, bound, processed);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "ACCOUNT_CONTEXT_CHANGED");
  auto rows = read_pending_operations(c).value();
  // The account is compared before the row is touched, so the attempt does not count and the
  // change stays queued for its owner.
  EXPECT_EQ(rows[0].sync_status, "waiting");
  EXPECT_EQ(rows[0].attempt_count, 0);
  EXPECT_TRUE(f.writes().empty());
}

// The same push against Google held in memory: the queue as the local changes leave it,
// and Google's side seen through the remote's log of calls.
namespace {

// Adds a second remote to the fixture, which otherwise stays as it is, so local changes are queued
// in the same way. Calls of the push land in the log of memory, while the HTTP fake should see
// none of them.
struct MemoryPush : SyncFixture {
  MemoryTaskRemote memory{"sub-1"};

  MemoryPush() { memory.add_list("L1", "Inbox"); }

  // A task both on Google and in the cache.
  void plant(const std::string& id, const std::string& title) {
    // The same record goes to both sides, so the task starts out in step and is never mistaken for
    // a local one.
    TaskRecord t{id, "L1", title, {}, {}, "needsAction", {}, "00000000000000000000", false, {}};
    memory.add_task(t);
    auto c = conn();
    ASSERT_TRUE(upsert_task_row(c, t).ok());
  }
  // Hides the free function of the same name, which would push through the HTTP remote instead.
  Pushed push_all() {
    auto c = conn();
    Pushed out;
    auto rows = queue();
    std::optional<std::int64_t> bound;
    if (!rows.empty()) bound = rows.back().id;
    out.status = push_pending_batch(app, c, memory, bound, out.processed);
    return out;
  }
};

// The 403 makes this a certain refusal: the change was not made, and trying again is pointless.
const std::string kRefused = "HTTP 403 Forbidden";

}  // namespace

// The expected calls spell out the ids. In the first case P becomes g-1 and C becomes g-2, since
// the memory remote numbers tasks as they are inserted, and the rows queued with local ids must
// follow.
TEST(QueuePushInMemory, EveryKindOfChangeGoesOutInQueueOrderWithGooglesIds) {
  struct Case {
    const char* name;
    std::function<void(MemoryPush&)> changes;
    std::vector<std::string> writes;
    std::vector<std::string> states;
    std::vector<std::string> titles;  // on Google afterwards
  };
  const Case cases[] = {
      {"a local task and its subtask",
       [](MemoryPush& f) {
         const std::string p = f.create("P");
         const std::string c = f.create("C", p);
         f.update_title(p, "P2");
         f.move(c, std::nullopt, p);
         f.remove(p);
       },
       {"insert L1 P", "insert L1 C parent=g-1", "patch L1 g-1", "move L1 g-2 previous=g-1", "remove L1 g-1"},
       {"completed", "completed", "confirming", "completed", "completed"},
       {"C"}},
      {"tasks Google has",
       [](MemoryPush& f) {
         f.plant("a", "A");
         f.plant("b", "B");
         f.update_title("a", "A2");
         f.move("b", std::nullopt, std::nullopt);
         f.remove("a");
       },
       {"patch L1 a", "move L1 b", "remove L1 a"},
       {"confirming", "completed", "completed"},
       {"B"}},
      {"a task deleted before it was sent",
       [](MemoryPush& f) { f.remove(f.create("X")); },
       {"insert L1 X", "remove L1 g-1"},
       {"completed", "completed"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryPush f;
    c.changes(f);
    auto p = f.push_all();
    ASSERT_TRUE(p.status.ok()) << p.status.error();
    // Every row is sent and none is left, so the count equals the number of rows.
    EXPECT_EQ(p.processed, c.states.size());
    EXPECT_EQ(f.memory.writes(), c.writes);
    EXPECT_EQ(f.states(), c.states);
    EXPECT_EQ(f.memory.titles("L1"), c.titles);
    EXPECT_TRUE(f.writes().empty()) << "the push went past its remote";
    for (const auto& id : f.cached_ids()) EXPECT_FALSE(id.starts_with("local-")) << id;
  }
}

// All cases queue the same four changes; only the refused method differs. With writes as the
// number of calls made, the refused row has index writes - 1 and the same number of rows were
// processed before it. For move that is 2 calls, row 1 failed and 1 row processed.
TEST(QueuePushInMemory, ARefusedRowStopsThePushAndLeavesTheRestQueued) {
  struct Case {
    const char* method;
    std::vector<std::string> states;
    std::size_t writes;
  } cases[] = {
      {"patch", {"failed", "waiting", "waiting", "waiting"}, 1},
      {"move", {"confirming", "failed", "waiting", "waiting"}, 2},
      {"remove", {"confirming", "completed", "failed", "waiting"}, 3},
      // A refusal is certain: the create fails like any row, nothing is set aside.
      {"insert", {"confirming", "completed", "completed", "failed"}, 4},
  };
  const std::vector<std::string> all = {"patch L1 a", "move L1 b", "remove L1 a", "insert L1 C"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    MemoryPush f;
    f.plant("a", "A");
    f.plant("b", "B");
    f.update_title("a", "A2");
    f.move("b", std::nullopt, std::nullopt);
    f.remove("a");
    const std::string local = f.create("C");
    f.memory.fail_next(c.method, kRefused);
    auto p = f.push_all();
    ASSERT_FALSE(p.status.ok());
    EXPECT_EQ(p.status.error(), kRefused);
    EXPECT_EQ(p.processed, c.writes - 1);
    EXPECT_EQ(f.states(), c.states);
    // The refused call is logged too, so the log is the first writes entries of the full list.
    EXPECT_EQ(f.memory.writes(), std::vector<std::string>(all.begin(), all.begin() + c.writes));
    EXPECT_TRUE(f.account.clock.sleeps().empty());
    const auto rows = f.queue();
    EXPECT_EQ(rows[c.writes - 1].last_error, kRefused);
    EXPECT_EQ(rows[c.writes - 1].attempt_count, 1);
    // The unsent create keeps its placeholder in the cache.
    auto conn = f.conn();
    EXPECT_TRUE(read_cached_task(conn, local).value()) << "the local task was lost";
  }
}

// The text of the error decides: HTTP 500, HTTP 503 and a failed connection are worth another try,
// while 401, 403 and 404 are not. At most three retries follow the first send, so three failures
// still end in completed on attempt 4, but a fourth one fails the row.
TEST(QueuePushInMemory, OnlyPassingFailuresAreRetriedAndAtMostThreeTimes) {
  struct Case {
    std::string error;
    int failures;
    std::vector<std::chrono::milliseconds> sleeps;
    std::string state;
    std::int64_t attempts;
  };
  const Case cases[] = {
      {"移动 Google 任务失败：HTTP 500 Internal Server Error", 2, {1000ms, 2000ms}, "completed", 3},
      {"移动 Google 任务失败：无法连接 Google 服务：dns error", 3, {1000ms, 2000ms, 4000ms}, "completed", 4},
      {"移动 Google 任务失败：HTTP 503 Service Unavailable", 4, {1000ms, 2000ms, 4000ms}, "failed", 4},
      {"移动 Google 任务失败：HTTP 403 Forbidden", 1, {}, "failed", 1},
      {"移动 Google 任务失败：HTTP 404 Not Found", 1, {}, "failed", 1},
      {"移动 Google 任务失败：HTTP 401 Unauthorized", 1, {}, "failed", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error + " x" + std::to_string(c.failures));
    MemoryPush f;
    f.plant("a", "A");
    f.plant("b", "B");
    f.move("a", std::nullopt, "b");
    for (int i = 0; i < c.failures; ++i) f.memory.fail_next("move", c.error);
    auto p = f.push_all();
    EXPECT_EQ(p.status.ok(), c.state == "completed");
    EXPECT_EQ(f.account.clock.sleeps(), c.sleeps);
    const auto row = f.queue().back();
    EXPECT_EQ(row.sync_status, c.state);
    EXPECT_EQ(row.attempt_count, c.attempts);
    // Each attempt makes exactly one call, so calls, attempts and syncing events must agree.
    EXPECT_EQ(f.memory.writes().size(), static_cast<std::size_t>(c.attempts));
    EXPECT_EQ(events_named(f, "queue_item_retry_scheduled").size(), c.sleeps.size());
    EXPECT_EQ(events_named(f, "queue_item_syncing").size(), static_cast<std::size_t>(c.attempts));
  }
}

// A create whose insert may have reached Google holds back the subtask created under it;
// the next push looks for it first and the subtask goes out under Google's id either way,
// unless the list cannot be read: then both wait.
TEST(QueuePushInMemory, ASubtaskWaitsForItsUncertainParent) {
  enum class Then { arrived, lost, unreadable };
  for (Then then : {Then::arrived, Then::lost, Then::unreadable}) {
    SCOPED_TRACE(static_cast<int>(then));
    MemoryPush f;
    const std::string parent = f.create("P");
    f.create("C", parent);
    // The last argument says whether the insert takes effect even though the caller gets an error,
    // which is how the arrived case differs from the lost one.
    f.memory.fail_next("insert", "新增 Google 任务失败：无法连接 Google 服务：connection reset",
                       then == Then::arrived);
    auto first = f.push_all();
    ASSERT_FALSE(first.status.ok());
    EXPECT_EQ(first.status.error(), kRemoteResultUncertainPushText);
    EXPECT_EQ(f.states(), (std::vector<std::string>{"reconciliation", "waiting"}));
    // C must not be sent yet, because there is no Google id to put it under.
    EXPECT_EQ(f.memory.writes(), (std::vector<std::string>{"insert L1 P"}));
    EXPECT_TRUE(f.account.clock.sleeps().empty());

    // Fails the lookup of the uncertain create, not a write.
    if (then == Then::unreadable) f.memory.fail_next("list_tasks", "获取 Google 任务失败：HTTP 500 Internal Server Error");
    auto second = f.push_all();
    ASSERT_TRUE(second.status.ok()) << second.status.error();
    if (then == Then::unreadable) {
      EXPECT_EQ(f.states(), (std::vector<std::string>{"reconciliation", "waiting"}));
      EXPECT_EQ(f.memory.writes(), (std::vector<std::string>{"insert L1 P"}));
      // The failed lookup leaves a diagnostic event, although the push itself returns ok.
      EXPECT_EQ(events_named(f, "queue_item_review_failed").size(), 1u);
      continue;
    }
    std::vector<std::string> writes = {"insert L1 P"};
    // Only a create that is not found on Google is sent again. It still gets g-1, because the lost
    // insert used up no id.
    if (then == Then::lost) writes.push_back("insert L1 P");
    writes.push_back("insert L1 C parent=g-1");
    EXPECT_EQ(f.memory.writes(), writes);
    EXPECT_EQ(f.states(), (std::vector<std::string>{"completed", "completed"}));
    EXPECT_EQ(f.memory.titles("L1"), (std::vector<std::string>{"C", "P"}));
    const auto rows = f.queue();
    EXPECT_EQ(rows[0].task_id, "g-1");
    auto conn = f.conn();
    auto cached_child = read_cached_task(conn, *rows[1].task_id).value();
    ASSERT_TRUE(cached_child);
    // The subtask was queued under a local parent id, so its cached link must have been moved to
    // Google's id as well.
    EXPECT_EQ(cached_child->parent, "g-1");
    for (const auto& id : f.cached_ids()) EXPECT_FALSE(id.starts_with("local-")) << id;
  }
}
