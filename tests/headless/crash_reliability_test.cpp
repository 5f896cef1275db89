// The host is killed (SIGKILL) at random points of sync runs that carry creates, updates,
// moves and deletes, many of them naming tasks by local ids, and started again on the same
// folders. Afterwards nothing is lost, nothing is on Google twice, no row is left set aside
// and the database is whole after every kill.
//
// ARDUN_CRASH_KILLS sets the number of kills (20 by default; scripts/crash-reliability
// runs 200), ARDUN_CRASH_SEED the random seed (printed on failure).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "common/crypto.hpp"
#include "fakes/fake_google.hpp"
#include "fakes/fake_tasks_api.hpp"
#include "support/headless_host.hpp"
#include "support/scoped_env.hpp"
#include "support/signed_in_credentials.hpp"
#include "sync_engine/account_cache.hpp"
#include "sync_engine/sqlite_db.hpp"

namespace ardun::testing {
namespace {

// Sent as expectedContext with each edit below. The sub is the one the scripted userinfo reply
// gives and the one database() builds its path from, so these three places must change together.
const Json kContext = {{"google_data_sub", "sub-1"}, {"account_generation", 0}};
constexpr int kSeeds = 8;

// An unset variable and an empty one both give the fallback, so exporting the name with no value
// does not turn the setting into zero.
int env_number(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

// Gives "ok" only when SQLite itself answers so. A failure to open, prepare or step comes back as
// its own text, which makes the caller's comparison with "ok" fail and print the reason.
std::string integrity_of(const std::filesystem::path& db) {
  auto conn = sqlite::Connection::open(db, sqlite::read_write_create_flags());
  if (!conn.ok()) return conn.error();
  auto stmt = sqlite::Statement::prepare(*conn, "PRAGMA integrity_check");
  if (!stmt.ok()) return stmt.error();
  auto row = stmt->step();
  if (!row.ok() || !*row) return "no answer";
  auto text = stmt->column_text(0);
  return text.ok() ? *text : text.error();
}

// Lives through the whole test while hosts come and go, so the folders and the fake Google keep
// their state across kills. The order of members matters: api is built on google, so google has to
// be declared first and is destroyed after it.
struct Rig {
  ScopedEnv id{"GOOGLE_TASKS_CLIENT_ID", std::nullopt};
  ScopedEnv secret{"GOOGLE_TASKS_CLIENT_SECRET", std::nullopt};
  TempDir dir;
  FakeGoogle google;
  FakeTasksApi api{google};

  Rig() {
    google.script("POST", "/token",
                  FakeReply::json(200, R"({"access_token":"fake-tasks-token","expires_in":3600,"token_type":"Bearer"})"));
    google.script("GET", "/v1/userinfo", FakeReply::json(200, R"({"sub":"sub-1","name":"Ada","email":"ada@example.com"})"));
    api.set_page_size(2, 50);
    api.add_list("L1", "Inbox");
    // Seed i gets the id seed-i and the title s followed by i. The test finds tasks by title, so
    // titles have to stay distinct.
    for (int i = 0; i < kSeeds; ++i) api.add_task("L1", fake_task("seed-" + std::to_string(i), "s" + std::to_string(i)));
    // The file has to exist before the first host starts, because flags() hands its path to the
    // process as a start argument.
    write_signed_in_credentials(dir.path() / "credentials.json");
  }
  // The same paths on each call are what make a new host continue where the killed one stopped.
  std::vector<std::string> flags() const {
    return {"--google-base", google.base_url(),
            "--credentials", (dir.path() / "credentials.json").string(),
            "--roaming-base", (dir.path() / "roaming").string(),
            "--local-base",   (dir.path() / "local").string()};
  }
  std::filesystem::path database() const {
    return account_cache_path(dir.path() / "roaming" / "com.korvanta.ardun", "sub-1");
  }
};

// Title to id in the host's cache (placeholders under their local ids).
std::map<std::string, std::string> cached_ids(HeadlessHost& host) {
  HostReply snapshot = host.invoke("main", "sync_cached_snapshot");
  EXPECT_TRUE(snapshot.ok) << snapshot.error;
  // Two tasks with the same title would collapse into one entry here, so this map cannot show
  // duplicates. The multiset at the end of the test does that.
  std::map<std::string, std::string> out;
  for (const auto& t : snapshot.value["tasks"]) out[t["title"].get<std::string>()] = t["id"].get<std::string>();
  return out;
}

TEST(CrashReliability, KillsDuringSyncLoseNothingAndDuplicateNothing) {
  const int kills = env_number("ARDUN_CRASH_KILLS", 20);
  const unsigned seed = static_cast<unsigned>(env_number("ARDUN_CRASH_SEED", static_cast<int>(std::random_device{}())));
  SCOPED_TRACE("ARDUN_CRASH_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  Rig rig;

  // Holds the title each seed should have now. It is both the key into the ids map and the final
  // expectation, so it must follow every rename.
  std::vector<std::string> seed_titles;
  for (int i = 0; i < kSeeds; ++i) seed_titles.push_back("s" + std::to_string(i));
  auto ok = [](const HostReply& r, const std::string& what) { EXPECT_TRUE(r.ok) << what << ": " << r.error; };

  {
    // The inner scope ends this host before round 0 opens another one on the same folders.
    HeadlessHost first(rig.flags());
    ASSERT_TRUE(first.ready());
    ASSERT_EQ(first.invoke("main", "sync_google_now").value["status"], "ok");  // fills the cache
  }

  for (int round = 0; round < kills; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    HeadlessHost host(rig.flags());
    ASSERT_TRUE(host.ready());
    // Read again in each round, because a task first seen under a local id may have been given
    // Google's id since. The map is a picture from before this round's edits, so it is keyed by
    // the titles of that moment.
    auto ids = cached_ids(host);
    const std::string n = std::to_string(round);

    HostReply parent = host.invoke(
        "main", "sync_create_task", {{"input", {{"task_list_id", "L1"}, {"title", "n" + n}}}, {"expectedContext", kContext}});
    ok(parent, "create");
    // The id is used at once as the parent of the child and as the target of the update, before
    // this round's sync is asked for. The sync must therefore carry later edits over to the id
    // Google assigns.
    const std::string parent_id = parent.value.value("id", "");
    ok(host.invoke("main", "sync_create_task",
                   {{"input", {{"task_list_id", "L1"}, {"title", "k" + n}, {"parent", parent_id}}},
                    {"expectedContext", kContext}}),
       "create child");
    ok(host.invoke("main", "sync_update_task",
                   {{"input", {{"task_list_id", "L1"}, {"task_id", parent_id}, {"title", "n" + n + "+"}}},
                    {"expectedContext", kContext}}),
       "update a local task");
    const int j = round % kSeeds;
    // The lookup uses the old title, so the rename in seed_titles has to come after this call. In
    // round 8, j is 0: the task is found as s0.0 and becomes s0.8.
    ok(host.invoke("quick-add", "sync_update_task",
                   {{"input", {{"task_list_id", "L1"}, {"task_id", ids[seed_titles[j]]}, {"title", "s" + std::to_string(j) + "." + n}}},
                    {"expectedContext", kContext}}),
       "update a seed");
    seed_titles[j] = "s" + std::to_string(j) + "." + n;
    // Seeds round+1 and round+3 are never the one just renamed, so their titles still match the
    // ids map. Round 6 renames seed 6 and moves seed 7 behind seed 1.
    ok(host.invoke("main", "sync_move_task",
                   {{"input", {{"task_list_id", "L1"},
                               {"task_id", ids[seed_titles[(round + 1) % kSeeds]]},
                               {"previous", ids[seed_titles[(round + 3) % kSeeds]]}}},
                    {"expectedContext", kContext}}),
       "move a seed");
    // Round 0 has no earlier child. From then on each round removes the child of the one before,
    // so a single k task is left at the end.
    if (round > 0)
      ok(host.invoke("main", "sync_delete_task",
                     {{"taskListId", "L1"}, {"taskId", ids["k" + std::to_string(round - 1)]}, {"expectedContext", kContext}}),
         "delete the last child");

    // Killed after the k-th Google request of the run, or at its end when it has fewer.
    const std::size_t target = rig.google.request_count() + std::uniform_int_distribution<std::size_t>(1, 9)(random);
    // Sent without waiting for the reply, since the kill has to fall while the run is under way.
    // The returned id lets answered() recognise this run's reply among the lines.
    Json run = host.send_invoke("main", "sync_google_now");
    auto answered = [&] {
      for (const Json& line : host.lines())
        if (line.value("type", "") == "reply" && line["id"] == run) return true;
      return false;
    };
    // Gives up after 2000 waits of 5 ms, about ten seconds, and then the host is killed all the
    // same.
    for (int i = 0; i < 2000 && !rig.google.wait_for_requests(target, std::chrono::milliseconds(5)); ++i)
      if (answered()) break;
    host.kill_now();
    EXPECT_EQ(integrity_of(rig.database()), "ok");
  }

  HeadlessHost last(rig.flags());
  ASSERT_TRUE(last.ready());
  // The second run checks that the first one left a settled state: it too must report no pending
  // and no set-aside rows.
  for (int i = 0; i < 2; ++i) {
    HostReply r = last.invoke("main", "sync_google_now");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value["status"], "ok") << r.value["message"];
    EXPECT_EQ(r.value["snapshot"]["reconciliation_count"], 0);
    EXPECT_EQ(r.value["snapshot"]["pending_count"], 0);
  }

  // A multiset, so a task created twice on Google shows up as a difference. With 20 kills it holds
  // 29 titles: 8 seeds, 20 parents ending in a plus sign, and the last child k19.
  std::multiset<std::string> expected(seed_titles.begin(), seed_titles.end());
  for (int round = 0; round < kills; ++round) expected.insert("n" + std::to_string(round) + "+");
  expected.insert("k" + std::to_string(kills - 1));
  std::multiset<std::string> on_google;
  std::map<std::string, std::string> google_ids;
  for (const auto& t : rig.api.tasks("L1")) {
    on_google.insert(t.title);
    google_ids[t.title] = t.id;
  }
  EXPECT_EQ(on_google, expected);
  const std::string last_child = "k" + std::to_string(kills - 1);
  auto child = rig.api.task("L1", google_ids[last_child]);
  ASSERT_TRUE(child);
  // The child was created under a local parent id. Here its parent must be the id Google gave that
  // task.
  EXPECT_EQ(child->parent, google_ids["n" + std::to_string(kills - 1) + "+"]);
  // Equal maps mean the cache has the same titles as Google and that no task is still under a
  // local id.
  EXPECT_EQ(cached_ids(last), google_ids);
  EXPECT_EQ(integrity_of(rig.database()), "ok");
}

}  // namespace
}  // namespace ardun::testing
