/*
 * Runs the GoogleTaskRemote calls against a fake Google to pin when a call is repeated. A call
 * goes out with the cached token; if Google refuses the authorisation, the token is dropped, a new
 * one is fetched from /token and the call is made once more. Other failures, such as a 403, a 500
 * or a lost connection, are returned after a single request. The tests tell these paths apart by
 * counting requests and by reading the bearer tokens the fake received.
 */
#include "google_tasks/task_sync_push.hpp"

#include <gtest/gtest.h>

#include "google_tasks/tasks_api_fixture.hpp"

using namespace ardun;
using ardun::testing::fake_task;
using ardun::testing::FakeReply;
using ardun::testing::google_error_reply;
using ardun::testing::TasksApiFixture;

namespace {

// Gives each test its own list L1 with tasks a and b. The calls in the table below rely on these
// ids, and list_tasks also on there being exactly two tasks.
struct PushFixture : TasksApiFixture {
  PushFixture() {
    api.add_list("L1", "Inbox");
    api.add_task("L1", fake_task("a", "A"));
    api.add_task("L1", fake_task("b", "B"));
  }
  std::size_t tasks_requests() const {
    std::size_t n = 0;
    // The comparison adds 0 or 1, so requests to other paths, such as the token refresh, are not
    // counted.
    for (const auto& r : google.requests()) n += r.path.starts_with("/tasks/v1");
    return n;
  }
  // Returns the authorization headers in the order the calls arrived. A call without the header
  // adds an empty text, so it still shows up in the comparison.
  std::vector<std::string> bearers() const {
    std::vector<std::string> out;
    for (const auto& r : google.requests())
      if (r.path.starts_with("/tasks/v1")) out.push_back(r.header("authorization").value_or(""));
    return out;
  }
};

// The calls behind one signature, for tables.
using Push = std::function<Status(App&, GoogleTasksState&)>;
// The calls return different result types, so each entry drops its value and passes on just
// success or the error. Some entries change the list, for example delete removes b, so each one
// needs a fresh fixture.
const std::pair<const char*, Push> kPushes[] = {
    {"insert",
     [](App& app, GoogleTasksState& s) -> Status {
       ARDUN_TRY(GoogleTaskRemote(app, s).insert(CreateTaskInput{"L1", "N", {}, {}, {}, {}}));
       return {};
     }},
    {"patch",
     [](App& app, GoogleTasksState& s) -> Status {
       UpdateTaskInput u{"L1", "a", "A2", {}, {}, {}};
       ARDUN_TRY(GoogleTaskRemote(app, s).patch(u));
       return {};
     }},
    {"move",
     [](App& app, GoogleTasksState& s) -> Status {
       ARDUN_TRY(GoogleTaskRemote(app, s).move(MoveTaskInput{"L1", "b", {}, {}}));
       return {};
     }},
    {"delete", [](App& app, GoogleTasksState& s) { return GoogleTaskRemote(app, s).remove("L1", "b"); }},
    {"list_lists",
     [](App& app, GoogleTasksState& s) -> Status {
       ARDUN_TRY(GoogleTaskRemote(app, s).list_lists());
       return {};
     }},
    {"list_tasks",
     [](App& app, GoogleTasksState& s) -> Status {
       ARDUN_ASSIGN(auto tasks, GoogleTaskRemote(app, s).list_tasks("L1"));
       if (tasks.size() != 2) return err("expected both tasks of L1");
       return {};
     }},
};

}  // namespace

TEST(TaskSyncPush, AnExpiredTokenIsDroppedAndTheCallMadeOnceMore) {
  for (const auto& [name, push] : kPushes) {
    PushFixture f;
    // Google no longer takes the cached token; the refresh brings a new one.
    f.api.set_access_token("fresh-token");
    f.serve_refresh("fresh-token");
    Status r = push(f.app, f.state);
    ASSERT_TRUE(r.ok()) << name << ": " << r.error();
    // One refresh and two bearers, old then new, show that the second call used the refreshed
    // token and not the cached one again.
    EXPECT_EQ(f.refreshes(), 1u) << name;
    EXPECT_EQ(f.bearers(), (std::vector<std::string>{"Bearer fake-tasks-token", "Bearer fresh-token"})) << name;
  }
}

TEST(TaskSyncPush, ASecondAuthorisationFailureIsAnsweredUnchanged) {
  PushFixture f;
  // Two queued failures cover the first call and its repeat. A third attempt would find no failure
  // waiting and would delete the task, which the request count and the two remaining tasks rule
  // out.
  f.api.fail_next("", google_error_reply(401));
  f.api.fail_next("", google_error_reply(401));
  f.serve_refresh(ardun::testing::FakeTasksApi::kToken);
  Status r = GoogleTaskRemote(f.app, f.state).remove("L1", "a");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "删除 Google 任务失败：HTTP 401 Unauthorized，" + ardun::testing::google_error_body(401));
  EXPECT_EQ(f.tasks_requests(), 2u);
  EXPECT_EQ(f.api.tasks("L1").size(), 2u);
}

TEST(TaskSyncPush, OnlyAuthorisationFailuresAreRetried) {
  struct Case {
    FakeReply reply;
    std::size_t requests;
  } cases[] = {
      // Google's text naming the grant counts like a 401.
      {FakeReply::json(400, R"({"error":"invalid_grant"})"), 2},
      {google_error_reply(403), 1},
      {google_error_reply(404), 1},
      {google_error_reply(429), 1},
      {google_error_reply(500), 1},
  };
  for (auto& c : cases) {
    PushFixture f;
    f.serve_refresh(ardun::testing::FakeTasksApi::kToken);
    f.api.fail_next("", c.reply);
    Status r = GoogleTaskRemote(f.app, f.state).remove("L1", "a");
    EXPECT_EQ(f.tasks_requests(), c.requests) << c.reply.status;
    // The queue holds one failure, so a call that is repeated succeeds. Success therefore goes
    // with two requests and an error with one.
    EXPECT_EQ(r.ok(), c.requests == 2) << c.reply.status;
    // Holds in both outcomes: after a retry the refreshed token is cached, and after any other
    // failure the old one was not dropped.
    EXPECT_EQ(f.token_cached(), true);
  }
  // A connection failure is not retried either.
  PushFixture f;
  FakeReply silent;
  silent.close_without_reply = true;
  f.api.fail_next("", silent);
  Status r = GoogleTaskRemote(f.app, f.state).remove("L1", "a");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("删除 Google 任务失败：无法连接 Google 服务：")) << r.error();
  EXPECT_EQ(f.tasks_requests(), 1u);
  EXPECT_EQ(f.refreshes(), 0u);
}

TEST(TaskSyncPush, ASilentGoogleIsNotRetried) {
  // The fixture gets a 300 ms limit while the reply is held back for 20 s, so the client gives up
  // first. An insert is used here, where a repeat could create the task twice.
  TasksApiFixture f(std::chrono::milliseconds(300));
  f.api.add_list("L1", "Inbox");
  FakeReply slow = FakeReply::json(200, R"({"id":"n"})");
  slow.delay_before_head = std::chrono::seconds(20);  // cut short when the fake stops
  f.api.fail_next("POST", slow);
  auto r = GoogleTaskRemote(f.app, f.state).insert(CreateTaskInput{"L1", "N", {}, {}, {}, {}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "新增 Google 任务失败：无法连接 Google 服务：error sending request for url (" +
                           f.google.base_url() + "/tasks/v1/lists/L1/tasks)");
  // This counts requests to every path, so 1 excludes a token refresh as well as a second insert.
  EXPECT_EQ(f.google.request_count(), 1u);
  EXPECT_TRUE(f.token_cached());
}

TEST(TaskSyncPush, ARefusedRefreshIsTheSecondCallsError) {
  PushFixture f;
  f.api.set_access_token("fresh-token");
  // The changed token makes the delete fail first, and then the refresh itself gets a 500. The
  // error carries the refresh text without the delete prefix, and no second delete is sent.
  f.google.script("POST", "/token", FakeReply::json(500, R"({"error":"backend"})"));
  Status r = GoogleTaskRemote(f.app, f.state).remove("L1", "a");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "刷新 Google token 失败：HTTP 500 Internal Server Error，{\"error\":\"backend\"}");
  EXPECT_EQ(f.tasks_requests(), 1u);
}

TEST(TaskSyncPush, ATokenCacheThatCannotBeClearedEndsTheRetry) {
  ardun::testing::FakeGoogle google;
  ardun::testing::AccountFixture account{ardun::testing::config_for(google)};
  account.sign_in("sub-1", "refresh-1", ardun::testing::ada_profile());
  GoogleTasksState& state = *account.google;
  ASSERT_TRUE(cache_access_token(account.app, state, "tok", 3600, "sub-1").ok());
  // Google refuses the token, and meanwhile another task fails inside the cache lock.
  google.route("DELETE", "/tasks/v1/lists/L1/tasks/a", [&](const ardun::testing::RecordedRequest&, const auto&) {
    try {
      // The guard is destroyed while the exception unwinds, and that marks the lock as poisoned.
      // The handler runs before the 401 is sent, so the client meets the poisoned lock when it
      // goes to drop its token. This also needs the client not to hold the lock while it waits for
      // the reply.
      auto guard = state.token_cache_lock.lock();
      throw 1;
    } catch (int) {
    }
    return google_error_reply(401);
  });
  Status r = GoogleTaskRemote(account.app, state).remove("L1", "a");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "poisoned lock: another task failed inside");
  // The one request is the refused delete. Without a cleared cache there is neither a refresh nor
  // a repeat.
  EXPECT_EQ(google.request_count(), 1u);
}
