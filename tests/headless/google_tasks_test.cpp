// The Google Tasks commands through the host, against the fake Tasks API.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "common/crypto.hpp"
#include "fakes/fake_google.hpp"
#include "fakes/fake_tasks_api.hpp"
#include "support/headless_host.hpp"
#include "support/signed_in_credentials.hpp"
#include "support/scoped_env.hpp"

namespace ardun::testing {
namespace {

// A test builds this before its host and hands flags() to the host, which then sends its token,
// profile and Tasks requests to google; the test reads them back from google.requests().
// Declaration order matters: api is built from google, so google must come first. The constructor
// leaves one list L1 holding one task a, and the counts expected below start from that. Declared
// ahead of the host in each test, the fixture is destroyed after it.
struct HostFixture {
  ScopedEnv id{"GOOGLE_TASKS_CLIENT_ID", std::nullopt};
  ScopedEnv secret{"GOOGLE_TASKS_CLIENT_SECRET", std::nullopt};
  TempDir dir;
  FakeGoogle google;
  FakeTasksApi api{google};

  HostFixture() {
    // The token lasts 3600 seconds, far longer than a test, so a second refresh would mean the
    // host is not reusing it.
    google.script("POST", "/token",
                  FakeReply::json(200, R"({"access_token":"fake-tasks-token","expires_in":3600,"token_type":"Bearer"})"));
    // The sub here must equal google_data_sub in kContext, or the writes below would name another
    // account.
    google.script("GET", "/v1/userinfo", FakeReply::json(200, R"({"sub":"sub-1","name":"Ada","email":"ada@example.com"})"));
    api.add_list("L1", "Inbox");
    api.add_task("L1", fake_task("a", "A"));
  }
  // The credentials path is passed in both cases, but the file is written only when signed_in is
  // true. With false the path names a file that does not exist, and that is what signed out means
  // here. Call it before building the host, which takes its flags at start.
  std::vector<std::string> flags(bool signed_in) {
    auto file = dir.path() / "credentials.json";
    if (signed_in) write_signed_in_credentials(file);
    return {"--google-base", google.base_url(), "--credentials", file.string()};
  }
  // The prefix keeps the token refresh and the profile request out of the count. Each comparison
  // adds 0 or 1.
  std::size_t tasks_requests() const {
    std::size_t n = 0;
    for (const auto& r : google.requests()) n += r.path.starts_with("/tasks/v1");
    return n;
  }
};

const Json kContext = {{"google_data_sub", "sub-1"}, {"account_generation", 0}};

// The steps form a chain: the id that create returns is the one updated, moved and deleted, so
// their order cannot change. The calls come from both main and quick-add, since both windows may
// use these commands.
TEST(GoogleTasksHost, TheSixCommandsAnswer) {
  HostFixture f;
  HeadlessHost host(f.flags(true));
  ASSERT_TRUE(host.ready());

  HostReply lists = host.invoke("main", "google_task_lists");
  ASSERT_TRUE(lists.ok) << lists.error;
  EXPECT_EQ(lists.value, Json::parse(R"([{"id":"L1","title":"Inbox"}])"));

  HostReply tasks = host.invoke("quick-add", "google_tasks", {{"taskListId", "L1"}});
  ASSERT_TRUE(tasks.ok) << tasks.error;
  ASSERT_EQ(tasks.value.size(), 1u);
  EXPECT_EQ(tasks.value[0]["id"], "a");
  EXPECT_EQ(tasks.value[0]["task_list_id"], "L1");

  HostReply created = host.invoke(
      "main", "google_create_task",
      {{"input", {{"task_list_id", "L1"}, {"title", "New"}, {"previous", "a"}}}, {"expectedContext", kContext}});
  ASSERT_TRUE(created.ok) << created.error;
  // The assertion on ok has to come first, because converting an absent id to a string would throw
  // instead of failing with the host's error text.
  const std::string id = created.value["id"];
  EXPECT_EQ(created.value["title"], "New");

  HostReply updated = host.invoke("quick-add", "google_update_task",
                                  {{"input", {{"task_list_id", "L1"}, {"task_id", id}, {"notes", "n"}}},
                                   {"expectedContext", kContext}});
  ASSERT_TRUE(updated.ok) << updated.error;
  EXPECT_EQ(updated.value["notes"], "n");

  HostReply moved = host.invoke("main", "google_move_task",
                                {{"input", {{"task_list_id", "L1"}, {"task_id", id}, {"parent", "a"}}},
                                 {"expectedContext", kContext}});
  ASSERT_TRUE(moved.ok) << moved.error;
  EXPECT_EQ(moved.value["parent"], "a");

  // Delete takes its ids as top-level camelCase arguments, while create, update and move wrap
  // snake_case keys in input.
  HostReply deleted = host.invoke("main", "google_delete_task",
                                  {{"taskListId", "L1"}, {"taskId", id}, {"expectedContext", kContext}});
  ASSERT_TRUE(deleted.ok) << deleted.error;
  EXPECT_TRUE(deleted.value.is_null());
  // The list began with a, gained one task and lost it again, so one is left.
  EXPECT_EQ(f.api.tasks("L1").size(), 1u);

  // One refresh served every request after it.
  EXPECT_EQ(f.google.requests_to("POST", "/token").size(), 1u);
  // Six commands make one Tasks request each. An extra lookup before a move, for example, would
  // make this 7.
  EXPECT_EQ(f.tasks_requests(), 6u);
  for (const auto& r : f.google.requests())
    if (r.path.starts_with("/tasks/v1")) {
      EXPECT_EQ(r.header("authorization"), "Bearer fake-tasks-token");
    }
}

// Each Google write fails under its own operation text, from the direct commands and
// from a push alike.
TEST(GoogleTasksHost, FailedWritesNameTheirOwnOperation) {
  HostFixture f;
  HeadlessHost host(f.flags(true));
  ASSERT_TRUE(host.ready());
  // The tail is shared by every failure here; only the operation text in front of it differs
  // between a move and a delete.
  const std::string forbidden = "：HTTP 403 Forbidden，" + google_error_body(403);
  f.api.fail_next("POST", google_error_reply(403));
  HostReply moved = host.invoke(
      "main", "google_move_task", {{"input", {{"task_list_id", "L1"}, {"task_id", "a"}}}, {"expectedContext", kContext}});
  EXPECT_EQ(moved.error, "移动 Google 任务失败" + forbidden);
  f.api.fail_next("DELETE", google_error_reply(403));
  HostReply deleted =
      host.invoke("main", "google_delete_task", {{"taskListId", "L1"}, {"taskId", "a"}, {"expectedContext", kContext}});
  EXPECT_EQ(deleted.error, "删除 Google 任务失败" + forbidden);

  // method is the HTTP method to fail and prefix the operation text expected in the sync message.
  // Both rows act on task a, so the move has to come before the delete.
  struct Push {
    const char* cmd;
    Json args;
    std::string method, prefix;
  } pushes[] = {
      {"sync_move_task", {{"input", {{"task_list_id", "L1"}, {"task_id", "a"}}}, {"expectedContext", kContext}}, "POST",
       "移动 Google 任务失败"},
      {"sync_delete_task", {{"taskListId", "L1"}, {"taskId", "a"}, {"expectedContext", kContext}}, "DELETE",
       "删除 Google 任务失败"},
  };
  ASSERT_EQ(host.invoke("main", "sync_google_now").value["status"], "ok");  // fills the cache
  for (const auto& p : pushes) {
    HostReply queued = host.invoke("main", p.cmd, p.args);
    ASSERT_TRUE(queued.ok) << queued.error;
    // Only the method of the queued write is made to fail, so the GET requests of the run are not
    // the ones refused.
    f.api.fail_next(p.method, google_error_reply(403));
    HostReply run = host.invoke("main", "sync_google_now");
    ASSERT_TRUE(run.ok) << run.error;
    // The run still answers ok and carries the failure in its message. A search is used because
    // the message may hold more than this one error.
    EXPECT_NE(run.value["message"].get<std::string>().find(p.prefix + forbidden), std::string::npos)
        << run.value["message"];
    // The failed row stays for the next run, which sends it.
    HostReply again = host.invoke("main", "sync_google_now");
    ASSERT_TRUE(again.ok) << again.error;
  }
}

TEST(GoogleTasksHost, SignedOutAndStaleCallsSendNothingToTheTasksApi) {
  HostFixture f;
  HeadlessHost host(f.flags(false));
  ASSERT_TRUE(host.ready());
  HostReply lists = host.invoke("main", "google_task_lists");
  EXPECT_FALSE(lists.ok);
  EXPECT_FALSE(lists.error.empty());
  HostReply tasks = host.invoke("main", "google_tasks", {{"taskListId", "L1"}});
  // The two reads are compared with each other, so the wording may change as long as it stays the
  // same for both.
  EXPECT_EQ(tasks.error, lists.error);
  HostReply create = host.invoke(
      "main", "google_create_task", {{"input", {{"task_list_id", "L1"}, {"title", "x"}}}, {"expectedContext", kContext}});
  EXPECT_EQ(create.error, "GOOGLE_ACCOUNT_NOT_CONNECTED");
  // The host is just as signed out as for the create above, yet generation 3 in place of 0 gives a
  // different answer: a changed account is reported ahead of an absent connection.
  HostReply stale = host.invoke("main", "google_delete_task",
                                {{"taskListId", "L1"},
                                 {"taskId", "a"},
                                 {"expectedContext", {{"google_data_sub", "sub-1"}, {"account_generation", 3}}}});
  EXPECT_EQ(stale.error, "ACCOUNT_CONTEXT_CHANGED");
  // The absent input is reported even though the account is not connected, so arguments are read
  // before the account is checked.
  HostReply missing = host.invoke("main", "google_move_task", {{"expectedContext", kContext}});
  EXPECT_EQ(missing.error, "command google_move_task missing required key input");
  EXPECT_EQ(f.tasks_requests(), 0u);
}


// A Google (or a proxy) whose listings page for ever once `endless` is set: every page
// names a new token. Before that, one list "L1" with one task "a".
struct EndlessListingFixture {
  ScopedEnv id{"GOOGLE_TASKS_CLIENT_ID", std::nullopt};
  ScopedEnv secret{"GOOGLE_TASKS_CLIENT_SECRET", std::nullopt};
  TempDir dir;
  FakeGoogle google;
  // The route handlers read this while the test body may change it, hence the atomic.
  std::atomic<bool> endless{true};
  // Counts endless pages only, over both routes, because the finite branch returns before the
  // increment.
  std::atomic<int> served{0};

  EndlessListingFixture() {
    google.script("POST", "/token",
                  FakeReply::json(200, R"({"access_token":"fake-tasks-token","expires_in":3600,"token_type":"Bearer"})"));
    google.script("GET", "/v1/userinfo", FakeReply::json(200, R"({"sub":"sub-1","name":"Ada","email":"ada@example.com"})"));
    // Builds a handler for one route. item_id is captured by copy because the handler outlives
    // this call; this is captured as a pointer, so the fixture must stay alive while google
    // serves.
    auto pages = [this](std::string item_id) {
      return [this, item_id](const RecordedRequest&, const std::vector<std::string>&) {
        // Without nextPageToken the listing ends after this page. The extra braces make items an
        // array of one object.
        if (!endless) return FakeReply::json(200, Json{{"items", {{{"id", item_id}, {"title", "A"}}}}}.dump());
        // The first page holds x0 and names p0, the next x1 and p1. As no token repeats, looking
        // for a repeated token would not end the listing.
        const int n = served++;
        Json page = {{"items", {{{"id", "x" + std::to_string(n)}, {"title", "X"}}}},
                     {"nextPageToken", "p" + std::to_string(n)}};
        return FakeReply::json(200, page.dump());
      };
    };
    google.route("GET", "/tasks/v1/users/@me/lists", pages("L1"));
    google.route("GET", "/tasks/v1/lists/L1/tasks", pages("a"));
  }
  std::vector<std::string> flags() {
    auto file = dir.path() / "credentials.json";
    write_signed_in_credentials(file);
    return {"--google-base", google.base_url(), "--credentials", file.string()};
  }
};

TEST(GoogleTasksHost, AnEndlessListingEndsAndTheSignOutBehindItAnswers) {
  EndlessListingFixture f;
  HeadlessHost host(f.flags());
  ASSERT_TRUE(host.ready());

  Json listing = host.send_invoke("main", "google_tasks", {{"taskListId", "L1"}});
  // Five requests show that the listing is well under way before the sign-out is sent behind it.
  ASSERT_TRUE(f.google.wait_for_requests(5));
  // Waits for the Google access lock that the listing holds.
  Json sign_out = host.send_invoke("main", "google_sign_out");

  HostReply tasks = host.wait_reply(listing);
  ASSERT_TRUE(tasks.received);
  EXPECT_EQ(tasks.error, "获取 Google 任务失败：无法读取 Google 响应：more than 1000 pages");
  // Pages x0 to x999 were served. The last still named p999, and the host gave up without asking
  // for page 1001.
  EXPECT_EQ(f.served.load(), 1000);
  // An answer here shows that the failed listing let go of the lock.
  HostReply out = host.wait_reply(sign_out);
  ASSERT_TRUE(out.received);
  EXPECT_TRUE(out.ok) << out.error;
}

TEST(GoogleTasksHost, AnEndlessListingFailsTheSyncRunAndKeepsTheCache) {
  EndlessListingFixture f;
  // The flag starts as true, so it must be cleared before the first run for that run to fill the
  // cache.
  f.endless = false;
  HeadlessHost host(f.flags());
  ASSERT_TRUE(host.ready());
  HostReply first = host.invoke("main", "sync_google_now");
  ASSERT_TRUE(first.ok) << first.error;
  ASSERT_EQ(first.value["status"], "ok");

  f.endless = true;
  HostReply run = host.invoke("main", "sync_google_now");
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(run.value["status"], "error");
  // The message names the listing of task lists, the step that failed, and not the listing of
  // tasks as in the test above.
  EXPECT_EQ(run.value["message"], "同步失败：获取 Google 任务列表失败：无法读取 Google 响应：more than 1000 pages");
  // The pages read before the limit must leave no trace, so the snapshot has to match the first
  // run's exactly.
  EXPECT_EQ(run.value["snapshot"], first.value["snapshot"]);
}

}  // namespace
}  // namespace ardun::testing
