/*
 * Runs whole syncs against in-memory remotes and checks the returned result, the stored rows and
 * metadata, and the order of logged events. Each test has its own fixture and sets up local
 * changes and scripted replies before it calls `run`. Trouble with Google still gives an ok
 * Result, and shows in `status` and `summary`. A changed account or an unusable lock gives an
 * error Result with no summary at all.
 */
#include "sync_engine/sync_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "fakes/memory_task_remote.hpp"
#include "sync_engine/cache_rows.hpp"
#include "sync_fixture.hpp"

using namespace ardun;
using namespace ardun::testing;

namespace {

// Generation 0 is the one a new fixture has, so tests pass another value only after changing
// `account_generation`.
Result<SyncRunResult> run(SyncFixture& f, std::uint64_t generation = 0,
                          std::optional<AccountExpectation> expectation = std::nullopt) {
  return run_google_sync(f.app, f.remote, "manual", std::nullopt, generation, expectation);
}

// `value()` unwraps the Result and leaves the optional: nullopt means that the key is not stored.
std::optional<std::string> meta(SyncFixture& f, std::string_view key) {
  auto c = f.conn();
  return read_sync_meta(c, key).value();
}

// Events with other names are dropped, so the order checks see the run's own steps alone.
std::vector<std::string> run_events(SyncFixture& f) {
  std::vector<std::string> out;
  for (auto& e : f.events())
    if (e.starts_with("sync_")) out.push_back(e);
  return out;
}

}  // namespace

// Case and spaces count: `Manual` and ` focus` both fall back to `manual`. The sixth word,
// `manual`, equals the fallback and so has no case of its own.
TEST(SyncTrigger, OnlyTheSixWordsExactlyAreKept) {
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "manual"},         {"Manual", "manual"},   {"sync", "manual"},
      {"network_return", "network_return"}, {"startup", "startup"}, {"focus", "focus"},
      {"interval", "interval"},         {"mutation", "mutation"}, {" focus", "manual"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(sync_trigger_word(in), want) << in.value_or("<none>");
}

TEST(SyncRun, PushesTheQueueAndRefreshesTheCache) {
  SyncFixture f;
  f.api.add_task("L1", fake_task("g", "On Google"));
  f.api.add_list("L2", "Work");
  f.api.add_task("L2", fake_task("w", "Work task"));
  const std::string local = f.create("New");
  auto r = run(f);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->status, "ok");
  EXPECT_EQ(r->message, "同步完成");
  EXPECT_EQ(r->summary.result, "success");
  EXPECT_EQ(r->summary.processed_count, 1u);
  EXPECT_EQ(r->summary.pending_count, 0);
  EXPECT_EQ(r->snapshot.task_lists.size(), 2u);
  // Three tasks: `g` and the pushed `New` in L1, `w` in L2.
  EXPECT_EQ(r->snapshot.tasks.size(), 3u);
  EXPECT_FALSE(r->snapshot.offline);
  // The pushed task must come back under Google's id; finding the local id as well would mean a
  // duplicate in the cache.
  for (const auto& t : r->snapshot.tasks) EXPECT_NE(t.id, local);
  EXPECT_TRUE(meta(f, kLastSyncedAtKey));
  // The batch key must be gone once a run ends, whether it succeeded or failed.
  EXPECT_FALSE(meta(f, kActiveSyncBatchMaxIdKey));
  EXPECT_EQ(run_events(f), (std::vector<std::string>{"sync_started", "sync_batch_started", "sync_completed"}));
  auto d = f.diagnostics();
  // The order check above has shown that `sync_completed` was logged, so this loop cannot pass by
  // finding nothing.
  for (auto& e : d) {
    if (e["event"] == "sync_completed") {
      EXPECT_EQ(e["details"], (Json{{"task_list_count", 2}, {"task_count", 3}, {"batch_max_sequence", 1}}));
    }
  }

  // The reply text is the tree's text, byte for byte.
  OrderedJson tree = OrderedJson::object();
  tree["status"] = r->status;
  tree["message"] = r->message;
  tree["snapshot"] = serialize_sync_snapshot(r->snapshot);
  tree["summary"] = {{"result", r->summary.result},
                     {"processed_count", r->summary.processed_count},
                     {"pending_count", r->summary.pending_count}};
  // Moves the result away, so the tree and every check on `r` have to come first.
  const std::string text = to_json_text(sync_run_result_json(std::move(*r)));
  EXPECT_EQ(text, to_json_text(tree));
  // OrderedJson keeps the keys in the order of the text, which the key check below depends on.
  OrderedJson reply = OrderedJson::parse(text);
  std::vector<std::string> keys;
  for (auto& [k, v] : reply.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"status", "message", "snapshot", "summary"}));
  EXPECT_EQ(reply["summary"].dump(), R"({"result":"success","processed_count":1,"pending_count":0})");
  EXPECT_EQ(reply["snapshot"]["tasks"].size(), 3u);
}

TEST(SyncRun, AnUpdateLeftWaitingForConfirmationMakesTheRunPartial) {
  SyncFixture f;
  f.seed("a", "A");
  f.update_title("a", "A2");
  // Google takes the change but its listing still shows the old title.
  f.google.script("GET", "/tasks/v1/lists/L1/tasks",
                  FakeReply::json(200, R"({"items":[{"id":"a","title":"A","status":"needsAction"}]})"));
  auto r = run(f);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->status, "ok");
  // Waiting for confirmation is not an error: the status stays `ok`, while `partial` and a pending
  // count of 1 show that the change is still open.
  EXPECT_EQ(r->summary.result, "partial");
  EXPECT_EQ(r->message, "修改已保存在本地，正在等待 Google 确认同步结果。");
  EXPECT_EQ(r->summary.pending_count, 1);
  EXPECT_EQ(f.states(), (std::vector<std::string>{"confirming"}));
  // The next run sees the change and confirms it.
  f.google.clear_scripts();
  // With the scripted listing gone, the fake answers from its own tasks, where the first run's
  // PATCH has already set A2.
  auto again = run(f);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again->summary.result, "success");
  EXPECT_EQ(f.states(), (std::vector<std::string>{"completed"}));
}

TEST(SyncRun, AChangedGenerationIsRefusedBeforeAnythingElse) {
  SyncFixture f;
  f.create("A");
  // Raised after the local change, which was made for generation 0. The run below still passes 0,
  // so 0 against 1 is refused.
  f.state.account_generation.store(1);
  auto r = run(f, 0);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "ACCOUNT_CONTEXT_CHANGED");
  // The start is logged before the generation check, but no batch is opened and no request is
  // sent.
  EXPECT_EQ(run_events(f), (std::vector<std::string>{"sync_started"}));
  EXPECT_TRUE(f.google.requests().empty());

  // Generation 1 now matches, so this refusal comes from the account: `sub-2` is expected while
  // `sub-1` is signed in.
  auto refused = run(f, 1, AccountExpectation{"sub-2", 1});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "ACCOUNT_CONTEXT_CHANGED");
}

TEST(SyncRun, APoisonedSyncLockRefusesEveryLaterRun) {
  SyncFixture f;
  try {
    // The guard must be destroyed while the exception unwinds the stack; that is what poisons the
    // lock. Released normally, it would leave the lock usable.
    auto guard = sync_run_state(f.app).sync_lock.lock();
    throw std::runtime_error("fault inside a run");
  } catch (const std::runtime_error&) {
  }
  // The second pass shows that a refused run does not clear the poisoning.
  for (int i = 0; i < 2; ++i) {
    auto r = run(f);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Synchronization lock is unavailable");
  }
  // The lock comes before the first log line, so not even `sync_started` is written.
  EXPECT_TRUE(f.events().empty());
}

TEST(SyncRun, ATaskListReadRefusedTwiceDropsTheTokenOnce) {
  SyncFixture f;
  // The first 401 leads to a token refresh, and the second meets the retry. A single refresh is
  // expected, so the run gives up there instead of looping.
  f.api.fail_next("GET", google_error_reply(401));
  f.api.fail_next("GET", google_error_reply(401));
  f.serve_refresh(FakeTasksApi::kToken);
  auto r = run(f);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->status, "auth_required");
  EXPECT_TRUE(r->message.starts_with("登录已失效，请重新登录。详情：")) << r->message;
  EXPECT_EQ(r->summary.result, "failure");
  EXPECT_FALSE(r->snapshot.offline);
  EXPECT_EQ(f.refreshes(), 1u);
  EXPECT_FALSE(meta(f, kLastSyncedAtKey));
  EXPECT_FALSE(meta(f, kActiveSyncBatchMaxIdKey));
  EXPECT_EQ(run_events(f), (std::vector<std::string>{"sync_started", "sync_batch_started", "sync_failed"}));
}

TEST(SyncRun, GoogleUnreachableForAPushIsOffline) {
  SyncFixture f;
  f.seed("a", "A");
  f.remove("a");
  FakeReply closed;
  // A connection closed without a reply counts as a network failure, which gives `offline`; an
  // HTTP error status would give `error`.
  closed.close_without_reply = true;
  // Several closed replies are lined up so that a repeated DELETE fails the same way.
  for (int i = 0; i < 4; ++i) f.api.fail_next("DELETE", closed);
  auto r = run(f);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->status, "offline");
  EXPECT_TRUE(r->message.starts_with("当前网络不可用，已进入离线模式。详情：")) << r->message;
  EXPECT_EQ(r->summary.result, "failure");
  EXPECT_TRUE(r->snapshot.offline);
  // The delete stays in the queue as `failed`, so it is not lost while offline.
  EXPECT_EQ(f.states(), (std::vector<std::string>{"failed"}));
  // Nothing is read from Google after a failed push.
  for (const auto& q : f.google.requests()) EXPECT_NE(q.method, "GET") << q.path;
}

TEST(SyncRun, AFailedListOfTasksAppliesNothing) {
  SyncFixture f;
  f.seed("a", "A");
  f.api.add_list("L2", "Two");
  f.api.add_list("L3", "Three");
  f.api.add_task("L2", fake_task("b", "B"));
  f.google.script("GET", "/tasks/v1/lists/L3/tasks", google_error_reply(500));
  auto before = f.cached_ids();
  auto r = run(f);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->status, "error");
  // `partial`, because the task lists themselves could be read; a run that cannot read them
  // reports `failure`.
  EXPECT_EQ(r->summary.result, "partial");
  // `b` in L2 could be read, yet the cache still holds `a` alone: tasks are stored after all lists
  // have been read, or not at all.
  EXPECT_EQ(f.cached_ids(), before);
  EXPECT_FALSE(meta(f, kLastSyncedAtKey));
}

TEST(SyncRun, ARowSetAsideStillRefreshesTheCache) {
  SyncFixture f;
  f.api.add_task("L1", fake_task("g", "G"));
  f.create("A");
  // A 503 leaves open whether Google stored the task. Sending it again at once could create it
  // twice, so the row is set aside.
  f.api.fail_next("POST", google_error_reply(503));
  auto r = run(f);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->status, "error");
  EXPECT_EQ(r->message, "有操作的发送结果需要确认，已保留且暂未重发。");
  EXPECT_EQ(r->summary.result, "failure");  // the push failed before any list was read

  // The next run cannot read the list to look for it: it skips the row set aside,
  // refreshes, and still reports it.
  f.api.fail_next("GET", google_error_reply(500));
  auto again = run(f);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again->status, "error");
  EXPECT_EQ(again->message, "有操作的发送结果需要确认，已保留且暂未重发。");
  EXPECT_EQ(again->summary.result, "partial");
  EXPECT_EQ(again->snapshot.reconciliation_count, 1);
  // The sync time is stored even though the status is `error`, since the refresh itself went
  // through.
  EXPECT_TRUE(meta(f, kLastSyncedAtKey));
  auto events = run_events(f);
  // Guards the index below: `size() - 2` is unsigned and would wrap on a shorter list. The first
  // run's events come earlier, so the last two are compared.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2], "sync_completed");
  EXPECT_EQ(events.back(), "sync_failed");

  // Then it finds that the create never arrived and sends it once.
  auto third = run(f);
  ASSERT_TRUE(third.ok()) << third.error();
  EXPECT_EQ(third->status, "ok");
  EXPECT_EQ(third->snapshot.reconciliation_count, 0);
  // `g` and one `A`; a third task would mean that the create was sent twice.
  EXPECT_EQ(f.api.tasks("L1").size(), 2u);
}

TEST(SyncRun, ASecondRunWaitsForTheFirstAndMakesItsOwn) {
  SyncFixture f;
  f.seed("a", "A");
  f.update_title("a", "A2");
  // Both start as errors, so a thread that never stored its result fails the checks below.
  Result<SyncRunResult> first = err("not run"), second = err("not run");
  std::thread t1([&] { first = run(f); });
  std::thread t2([&] { second = run(f); });
  t1.join();
  t2.join();
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(second.ok()) << second.error();
  std::size_t patches = 0;
  // Adds 1 for each PATCH. The total must be 1, as the second run finds the update already sent.
  for (const auto& q : f.google.requests()) patches += q.method == "PATCH";
  EXPECT_EQ(patches, 1u);
  auto events = run_events(f);
  // Never interleaved: each run's events come together.
  EXPECT_EQ(events, (std::vector<std::string>{"sync_started", "sync_batch_started", "sync_completed", "sync_started",
                                              "sync_batch_started", "sync_completed"}));
}

// Everything the run asks of Google, the push and the read-back alike, goes to the remote
// it is handed.
TEST(SyncRun, PushAndReadBackGoThroughTheRemote) {
  SyncFixture f;
  MemoryTaskRemote memory{"sub-1"};
  memory.add_list("L1", "Inbox");
  memory.add_list("L2", "Work");
  memory.add_task(TaskRecord{"w", "L2", "Report", {}, {}, "needsAction", {}, {}, false, {}});
  f.create("A");
  auto r = run_google_sync(f.app, memory, "manual", std::nullopt, 0, std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->status, "ok");
  std::vector<std::string> calls;
  // Account lookups are left out, so the expected calls do not depend on how often the run asks
  // who is signed in.
  for (const auto& c : memory.calls())
    if (c != "connected_account") calls.push_back(c);
  // The insert comes before the reads, which is why the snapshot already contains the new task.
  EXPECT_EQ(calls, (std::vector<std::string>{"insert L1 A", "list_lists", "list_tasks L1", "list_tasks L2"}));
  std::vector<std::string> ids;
  for (const auto& t : r->snapshot.tasks) ids.push_back(t.id);
  std::sort(ids.begin(), ids.end());
  // `g-1` is the id the memory remote gave to `A`, and `w` exists in that remote alone.
  EXPECT_EQ(ids, (std::vector<std::string>{"g-1", "w"}));
  EXPECT_EQ(r->snapshot.task_lists.size(), 2u);
  EXPECT_EQ(r->summary.processed_count, 1u);
  for (const auto& req : f.google.requests()) EXPECT_FALSE(req.path.starts_with("/tasks/v1")) << req.path;
}
