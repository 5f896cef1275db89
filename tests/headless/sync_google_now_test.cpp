// A sync run through the host: the queue of local changes drains to the fake Tasks API
// and the reply carries the refreshed cache.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <thread>

#include "common/crypto.hpp"
#include "fakes/fake_google.hpp"
#include "fakes/fake_tasks_api.hpp"
#include "support/headless_host.hpp"
#include "support/signed_in_credentials.hpp"
#include "support/scoped_env.hpp"

namespace ardun::testing {
namespace {

// Members are built in the order written and destroyed in reverse. api takes google in its
// constructor, so google has to stand above it, and dir has to exist before flags() can write into
// it.
struct SyncHostFixture {
  ScopedEnv id{"GOOGLE_TASKS_CLIENT_ID", std::nullopt};
  ScopedEnv secret{"GOOGLE_TASKS_CLIENT_SECRET", std::nullopt};
  TempDir dir;
  FakeGoogle google;
  FakeTasksApi api{google};

  // Scripts one account and seeds one list holding one task. The sub given here has to stay equal
  // to the one in kContext, or the calls that carry kContext would name another account.
  SyncHostFixture() {
    google.script("POST", "/token",
                  FakeReply::json(200, R"({"access_token":"fake-tasks-token","expires_in":3600,"token_type":"Bearer"})"));
    google.script("GET", "/v1/userinfo", FakeReply::json(200, R"({"sub":"sub-1","name":"Ada","email":"ada@example.com"})"));
    api.add_list("L1", "Inbox");
    api.add_task("L1", fake_task("a", "A"));
  }
  // Each call writes the credentials file again, so a test that starts several hosts calls this
  // once and reuses the result. The fixture has to outlive the hosts, because the path lies in its
  // temporary folder.
  std::vector<std::string> flags() {
    auto file = dir.path() / "credentials.json";
    write_signed_in_credentials(file);
    return {"--google-base", google.base_url(), "--credentials", file.string()};
  }
};

// The account a caller believes is signed in. It matches the fixture's userinfo reply. A call that
// names sub-2 instead is refused with ACCOUNT_CONTEXT_CHANGED in the second test.
const Json kContext = {{"google_data_sub", "sub-1"}, {"account_generation", 0}};

TEST(SyncGoogleNowHost, DrainsTheQueueAndAnswersTheRefreshedCache) {
  SyncHostFixture f;
  HeadlessHost host(f.flags());
  ASSERT_TRUE(host.ready());

  // The first run fills the empty cache and sends nothing.
  HostReply first = host.invoke("quick-add", "sync_google_now");
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_EQ(first.value["summary"]["processed_count"], 0);
  ASSERT_EQ(first.value["snapshot"]["tasks"].size(), 1u);
  // Only the Tasks paths are looked at, because the token endpoint is itself scripted as a POST
  // and would break a check over the whole log.
  for (const auto& r : f.google.requests())
    if (r.path.starts_with("/tasks/v1")) {
      EXPECT_EQ(r.method, "GET");
    }

  HostReply created = host.invoke("main", "sync_create_task",
                                  {{"input", {{"task_list_id", "L1"}, {"title", "Buy"}}}, {"expectedContext", kContext}});
  ASSERT_TRUE(created.ok) << created.error;
  // The id the task has before any sync. It is kept so that the loop over the refreshed snapshot
  // can show that the task no longer goes by it.
  const std::string local = created.value["id"];
  HostReply edited = host.invoke(
      "main", "sync_update_task",
      {{"input", {{"task_list_id", "L1"}, {"task_id", "a"}, {"title", "A2"}}}, {"expectedContext", kContext}});
  ASSERT_TRUE(edited.ok) << edited.error;

  HostReply synced = host.invoke("main", "sync_google_now", {{"trigger", "mutation"}, {"expectedContext", kContext}});
  ASSERT_TRUE(synced.ok) << synced.error;
  EXPECT_EQ(synced.value["status"], "ok");
  EXPECT_EQ(synced.value["message"], "同步完成");
  // The create and the edit make processed_count 2. The object is compared as a whole, so an added
  // or missing field fails here too.
  EXPECT_EQ(synced.value["summary"], (Json{{"result", "success"}, {"processed_count", 2}, {"pending_count", 0}}));
  const Json& snapshot = synced.value["snapshot"];
  EXPECT_EQ(snapshot["pending_count"], 0);
  EXPECT_FALSE(snapshot["last_synced_at"].is_null());
  ASSERT_EQ(snapshot["tasks"].size(), 2u);
  for (const auto& t : snapshot["tasks"]) EXPECT_NE(t["id"], local);

  auto tasks = f.api.tasks("L1");
  ASSERT_EQ(tasks.size(), 2u);
  // A set would hide a title that came twice. The size check above is what rules that out, and the
  // set only frees the comparison from the order of the tasks.
  std::set<std::string> titles;
  for (const auto& t : tasks) titles.insert(t.title);
  EXPECT_EQ(titles, (std::set<std::string>{"A2", "Buy"}));
}

TEST(SyncGoogleNowHost, ArgumentsAndTheAccountAreCheckedFirst) {
  SyncHostFixture f;
  HeadlessHost host(f.flags());
  ASSERT_TRUE(host.ready());
  HostReply bad_trigger = host.invoke("main", "sync_google_now", {{"trigger", 3}});
  EXPECT_FALSE(bad_trigger.ok);
  EXPECT_NE(bad_trigger.error.find("trigger"), std::string::npos) << bad_trigger.error;
  HostReply stale = host.invoke("main", "sync_google_now",
                                {{"expectedContext", {{"google_data_sub", "sub-2"}, {"account_generation", 0}}}});
  EXPECT_EQ(stale.error, "ACCOUNT_CONTEXT_CHANGED");
  // Neither refused call may touch the user's tasks, so the request log must hold no Tasks path,
  // not even a read.
  for (const auto& r : f.google.requests()) EXPECT_FALSE(r.path.starts_with("/tasks/v1")) << r.path;
}

// Counts the inserts that reached the fake, whether or not the host ever got a reply. This lets
// the test below see an insert whose answer is still held back.
std::size_t inserts(const FakeGoogle& google) { return google.requests_to("POST", "/tasks/v1/lists/L1/tasks").size(); }

// The host ends (SIGKILL) at steps of a push and a new one starts on the same folders:
// no change is lost, and a create whose reply never came is found on Google, not sent a
// second time.
TEST(SyncGoogleNowHost, AKilledHostLosesNoChangeAndSendsNoCreateTwice) {
  SyncHostFixture f;
  auto flags = f.flags();
  auto first = std::make_unique<HeadlessHost>(flags);
  ASSERT_TRUE(first->ready());
  const auto roaming = first->roaming_base().string();
  const auto local = first->local_base().string();
  // Adds the first host's folders to the same flags, so that a new process opens the queue and
  // cache the killed one left behind. Without them it would not find the queued change.
  auto same_folders = [&] {
    auto all = flags;
    all.insert(all.end(), {"--roaming-base", roaming, "--local-base", local});
    return all;
  };
  auto create = [&](HeadlessHost& host, const std::string& title) {
    HostReply r = host.invoke("main", "sync_create_task",
                              {{"input", {{"task_list_id", "L1"}, {"title", title}}}, {"expectedContext", kContext}});
    EXPECT_TRUE(r.ok) << r.error;
  };

  // 1. Killed right after the local commit: the next host sends the change once.
  create(*first, "Buy");
  first->kill_now();
  HeadlessHost second(same_folders());
  ASSERT_TRUE(second.ready());
  HostReply synced = second.invoke("main", "sync_google_now");
  ASSERT_TRUE(synced.ok) << synced.error;
  EXPECT_EQ(synced.value["status"], "ok");
  // Zero would mean the change was lost with the first host, and two that it was sent again.
  EXPECT_EQ(inserts(f.google), 1u);

  // 2. Killed while the insert is with Google: Google applies it, the reply never comes.
  create(second, "Milk");
  // Plays the insert that Google applied: the task is already there under Google's own id while
  // the answer to the POST is held back. The third host has to match its queued create to this
  // task.
  f.api.add_task("L1", fake_task("milk-on-google", "Milk"));
  FakeReply held;
  // Longer than the 10 s wait and the roughly 2 s of polling below, so the kill falls while the
  // reply is still outstanding.
  held.delay_before_head = std::chrono::seconds(30);
  f.api.fail_next("POST", held);
  // Sends without waiting for the answer, since the test has to go on and kill the host in the
  // middle of this run.
  second.send_invoke("main", "sync_google_now");
  ASSERT_TRUE(f.google.wait_for_requests(f.google.requests().size() + 1, std::chrono::seconds(10)));
  // The run may send other requests before the insert, so the POST count itself is polled, for at
  // most 200 sleeps of 10 ms.
  for (int i = 0; i < 200 && inserts(f.google) < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(inserts(f.google), 2u);
  second.kill_now();

  HeadlessHost third(same_folders());
  ASSERT_TRUE(third.ready());
  create(third, "Bread");  // queued behind the interrupted create
  HostReply after = third.invoke("main", "sync_google_now");
  ASSERT_TRUE(after.ok) << after.error;
  EXPECT_EQ(after.value["status"], "ok") << after.value["message"];
  EXPECT_EQ(after.value["snapshot"]["reconciliation_count"], 0);
  // One insert each for Buy, Milk and Bread. A second send of Milk would make it four.
  EXPECT_EQ(inserts(f.google), 3u) << "a create was sent twice";
  // Every change is there once, under Google's ids.
  std::multiset<std::string> titles;
  // A multiset keeps repeats, so a Milk that was both found and sent again would show up twice and
  // fail the comparison.
  for (const auto& t : after.value["snapshot"]["tasks"]) {
    titles.insert(t["title"].get<std::string>());
    EXPECT_FALSE(t["id"].get<std::string>().starts_with("local-")) << t.dump();
  }
  EXPECT_EQ(titles, (std::multiset<std::string>{"A", "Buy", "Milk", "Bread"}));
  EXPECT_EQ(after.value["snapshot"]["pending_count"], 0);
}

}  // namespace
}  // namespace ardun::testing
