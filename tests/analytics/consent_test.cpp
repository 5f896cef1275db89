/*
 * Exercises giving and withdrawing consent from the window commands down to the state file, the
 * sender, the profile folders and the task databases. A change updates the record, saves it,
 * starts or closes the sender and then tells both windows, and the tests look at the traces left
 * in those places. Withdrawal also deletes the epoch's profile folder in the background and clears
 * the contexts stored in queued tasks. Failures are brought about by blocking folders, a sender
 * told to fail, poisoned locks and a database held by another connection.
 */
#include "analytics/consent.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <thread>

#include "analytics/analytics_fixture.hpp"
#include "analytics/analytics_state.hpp"
#include "analytics/sender.hpp"

using namespace ardun;
using namespace std::chrono_literals;
using ardun::testing::read_file;
using ardun::testing::write_file;

namespace {

class ConsentTest : public ardun::testing::AnalyticsFixture {
 protected:
  // The folders are fresh, so there is no state file and the load turns consent on with a new
  // epoch. A failed ASSERT here leaves only this helper; the calling test goes on.
  void start_with_consent() {
    load_analytics_state(record(), data_folder());
    ASSERT_TRUE(record().enabled);
  }
  // Returns window and event name in the order sent, and checks on the way that no event carries a
  // payload.
  std::vector<std::pair<std::string, std::string>> sent() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : events_.events()) {
      EXPECT_TRUE(e.payload.is_null());
      out.emplace_back(e.window, e.name);
    }
    return out;
  }
  // Compared as a vector, so main has to be told before quick-add.
  const std::vector<std::pair<std::string, std::string>> kChangedToBoth{
      {"main", "ardun://analytics-changed"}, {"quick-add", "ardun://analytics-changed"}};
};

// Returns void because ASSERT_EQ leaves the function with a plain return and does not compile in
// one that returns a value.
void exec(const std::filesystem::path& db_path, const std::string& sql) {
  // SQLite creates a missing database file but not the folders above it.
  std::filesystem::create_directories(db_path.parent_path());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
  sqlite3_free(message);
  sqlite3_close(db);
}

// "context|sent" per row in id order.
std::vector<std::string> queue_rows(const std::filesystem::path& db_path) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  // Opened read-only, so a missing database is an error instead of being created empty.
  EXPECT_EQ(sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  // ifnull turns SQL NULL into the text NULL. Without it sqlite3_column_text would return a null
  // pointer, from which no std::string may be built.
  EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT ifnull(analytics_context,'NULL'), analytics_sent FROM pending_queue ORDER BY id",
                               -1, &st, nullptr),
            SQLITE_OK);
  while (sqlite3_step(st) == SQLITE_ROW)
    rows.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) + "|" +
                   std::to_string(sqlite3_column_int(st, 1)));
  // The statement has to go first: sqlite3_close refuses to close a connection that still has one.
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

// Three rows, of which the first and third hold a context and the second none; analytics_sent
// starts at 0 in all three.
constexpr const char* kQueueTable =
    "CREATE TABLE pending_queue (id INTEGER PRIMARY KEY, analytics_context TEXT, analytics_sent INTEGER NOT NULL "
    "DEFAULT 0);"
    "INSERT INTO pending_queue (analytics_context) VALUES ('{\"epoch\":\"E\"}');"
    "INSERT INTO pending_queue (analytics_context) VALUES (NULL);"
    "INSERT INTO pending_queue (analytics_context, analytics_sent) VALUES ('{\"epoch\":\"F\"}', 0);";

// Profile folders are removed on a background thread, so their end has to be polled for: at most
// 500 waits of 10 ms, about five seconds.
bool wait_until_gone(const std::filesystem::path& p) {
  for (int i = 0; i < 500 && std::filesystem::exists(p); ++i) std::this_thread::sleep_for(10ms);
  return !std::filesystem::exists(p);
}

}  // namespace

TEST_F(ConsentTest, WithdrawAndGiveAgainResetTheRuntimeStateAndTellBothWindows) {
  start_with_consent();
  // Copied, because withdrawal empties the epoch in the record while the test still needs its
  // value.
  const std::string first_epoch = *record().epoch;
  // Starts a sender for the withdrawal to close; this is the create at the head of the log checked
  // below.
  ASSERT_TRUE(ensure_analytics_sender(app_).ok());
  const std::filesystem::path first_profile = local_folder() / "analytics-profiles" / first_epoch;
  std::filesystem::create_directories(first_profile / "Cache");
  auto& r = record();
  // These values are moved away from their initial state, so that one forgotten by the reset shows
  // up after the withdrawal.
  r.sender_ready = r.isolation_verified = r.app_launch_sent = r.app_active_sent = true;
  r.workspace_ready_sent = r.active_time_flushed = r.first_seen = r.in_foreground = true;
  r.attempted = r.processed = r.foreground_ms = r.pending_active_ms = 9;
  r.recent_events = {"adx_app_launch"};
  r.update_dedupe_keys = {"adx_update_failed"};
  r.pending_events.push_back(AnalyticsEvent{first_epoch, "adx_app_launch", Json::object()});
  r.observed_version = "0.1.60";
  r.pending_update = PendingUpdate{"0.1.61", "0.1.60"};
  r.ui_language = "zh";
  r.install_kind = "existing_install";

  ASSERT_TRUE(set_analytics_enabled(app_, "main", false).ok());
  EXPECT_FALSE(r.enabled);
  EXPECT_FALSE(r.epoch);
  EXPECT_FALSE(r.sender_ready || r.sender_failed || r.isolation_verified || r.app_launch_sent || r.app_active_sent ||
               r.workspace_ready_sent || r.active_time_flushed || r.first_seen);
  EXPECT_EQ(r.attempted + r.processed + r.foreground_ms + r.pending_active_ms, 0u);
  EXPECT_TRUE(r.recent_events.empty() && r.update_dedupe_keys.empty() && r.pending_events.empty());
  EXPECT_FALSE(r.observed_version || r.pending_update || r.sender_started_at);
  // Not part of consent.
  EXPECT_EQ(r.ui_language, "zh");
  EXPECT_EQ(r.install_kind, "existing_install");
  EXPECT_TRUE(r.in_foreground);
  EXPECT_EQ(read_file(state_file()),
            R"({"enabled":false,"epoch":null,"first_seen":false,"observed_version":null,"pending_update":null})");
  // The page is stopped, its data cleared, then the view destroyed.
  EXPECT_EQ(sender_.log(), (std::vector<std::string>{"create", "evaluate", "clear", "destroy"}));
  // The stop request is the only script: the event queued above was dropped, not posted on the way
  // out.
  EXPECT_EQ(sender_.scripts(), std::vector<std::string>{"window.__ardunStop && window.__ardunStop();"});
  EXPECT_FALSE(sender_.exists());
  EXPECT_EQ(sent(), kChangedToBoth);
  EXPECT_TRUE(wait_until_gone(first_profile));

  events_.clear();
  ASSERT_TRUE(set_analytics_enabled(app_, "quick-add", true).ok());
  ASSERT_TRUE(r.enabled && r.epoch);
  EXPECT_TRUE(is_analytics_epoch(*r.epoch));
  // A new epoch separates the two consents: an event captured under the first no longer matches.
  EXPECT_NE(*r.epoch, first_epoch);
  EXPECT_EQ(read_file(state_file()), R"({"enabled":true,"epoch":")" + *r.epoch +
                                         R"(","first_seen":false,"observed_version":null,"pending_update":null})");
  ASSERT_TRUE(sender_.spec());
  // The profile folder is named after the epoch, so the new sender does not share browser data
  // with the old one.
  EXPECT_EQ(sender_.spec()->profile, local_folder() / "analytics-profiles" / *r.epoch);
  EXPECT_TRUE(r.sender_started_at);
  EXPECT_EQ(sent(), kChangedToBoth);

  // The same value again changes nothing and tells nobody.
  events_.clear();
  const std::string epoch = *r.epoch;
  ASSERT_TRUE(set_analytics_enabled(app_, "main", true).ok());
  EXPECT_EQ(r.epoch, epoch);
  // One sender came from the explicit start and one from giving consent again; the repeated call
  // added none.
  EXPECT_EQ(sender_.created(), 2);
  EXPECT_TRUE(sent().empty());
}

TEST_F(ConsentTest, OnlyTheTwoAppWindowsMayUseTheCommands) {
  start_with_consent();
  // The names must match exactly: Main with a capital is refused although main is accepted.
  for (const char* window : {"analytics-sender", "Main", "settings", ""}) {
    EXPECT_EQ(set_analytics_enabled(app_, window, false).error(), "Analytics command is not available to this window");
    EXPECT_EQ(analytics_status(app_, window).error(), "Analytics command is not available to this window");
  }
  // The refused calls asked for consent to be withdrawn, and none of them got through.
  EXPECT_TRUE(record().enabled);
  record().attempted = 3;
  record().recent_events = {"adx_app_launch", "adx_view_opened"};
  auto status = analytics_status(app_, "quick-add");
  ASSERT_TRUE(status.ok());
  // The whole text is compared, which fixes the member order and the presence of audit even when
  // it is null.
  EXPECT_EQ(to_json_text(*status),
            R"({"enabled":true,"available":true,"environment":"production","sender_ready":false,"sender_failed":false,)"
            R"("isolation_verified":false,"attempted":3,"processed":0,"recent_events":["adx_app_launch","adx_view_opened"],)"
            R"("audit":null})");
}

TEST_F(ConsentTest, AFailedSaveRestoresConsentWhenGivingAndStillWithdrawsWhenTakingBack) {
  start_with_consent();
  // Consent has to be off and saved first, since asking for the value already held would do
  // nothing.
  ASSERT_TRUE(set_analytics_enabled(app_, "main", false).ok());
  events_.clear();
  const std::string disabled_file = read_file(state_file());
  // A folder under the name used for saving keeps the new state from being written, while the old
  // state file stays readable.
  std::filesystem::create_directories(data_folder() / "analytics-state.next");

  EXPECT_EQ(set_analytics_enabled(app_, "main", true).error(), "Could not save analytics preference");
  EXPECT_FALSE(record().enabled);
  EXPECT_FALSE(record().epoch);
  EXPECT_EQ(sender_.created(), 0);  // no sender for a consent that was not kept
  EXPECT_EQ(read_file(state_file()), disabled_file);
  // Both windows are told although the command answers an error.
  EXPECT_EQ(sent(), kChangedToBoth);

  // Withdrawing: the short form goes straight into the state file.
  std::filesystem::remove_all(data_folder() / "analytics-state.next");
  ASSERT_TRUE(set_analytics_enabled(app_, "main", true).ok());
  ASSERT_TRUE(sender_.exists());
  std::filesystem::create_directories(data_folder() / "analytics-state.next");
  events_.clear();
  // Withdrawal is not rolled back: the error reports the save, yet consent is off and the sender
  // is gone.
  EXPECT_EQ(set_analytics_enabled(app_, "main", false).error(), "Could not save analytics preference");
  EXPECT_FALSE(record().enabled);
  EXPECT_FALSE(sender_.exists());
  EXPECT_EQ(read_file(state_file()), R"({"enabled":false})");
  EXPECT_EQ(sent(), kChangedToBoth);
  AnalyticsRecord next_start = new_analytics_state(std::chrono::steady_clock::now());
  // Unblocked before loading, because a load that cannot save also ends with consent off and would
  // hide what the short form means.
  std::filesystem::remove_all(data_folder() / "analytics-state.next");
  load_analytics_state(next_start, data_folder());
  EXPECT_FALSE(next_start.enabled);
}

TEST_F(ConsentTest, SenderFailuresAnswerTheirTextsAndSendNoEvent) {
  start_with_consent();
  ASSERT_TRUE(set_analytics_enabled(app_, "main", false).ok());
  events_.clear();
  // Consent is saved before the sender is created, so this failure comes too late to undo it.
  sender_.fail_next("create");
  EXPECT_EQ(set_analytics_enabled(app_, "main", true).error(), "Could not initialize analytics sender");
  EXPECT_TRUE(record().enabled);  // consent stays given and saved
  EXPECT_NE(read_file(state_file()).find(R"("enabled":true)"), std::string::npos);
  EXPECT_TRUE(sent().empty());

  // Starts the missing sender without touching consent, so that there is a view whose closing can
  // fail.
  ASSERT_TRUE(ensure_analytics_sender(app_).ok());
  sender_.fail_next("destroy");
  EXPECT_EQ(set_analytics_enabled(app_, "main", false).error(), "Could not close analytics sender");
  EXPECT_FALSE(record().enabled);
  EXPECT_TRUE(sent().empty());
}

TEST_F(ConsentTest, PoisonedLocksAnswerUnavailable) {
  start_with_consent();
  try {
    // The exception leaves the block while the guard is held, which poisons the lock for later
    // callers.
    auto g = service_.sender_lock.lock();
    throw std::runtime_error("fails inside");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(set_analytics_enabled(app_, "main", false).error(), "Analytics unavailable");
  EXPECT_TRUE(analytics_status(app_, "main").ok());  // status takes only the state lock
  try {
    auto g = service_.state_lock.lock();
    throw std::runtime_error("fails inside");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(analytics_status(app_, "main").error(), "Analytics unavailable");
  // Read straight from the record without the lock. The refused withdrawal stopped before changing
  // it.
  EXPECT_TRUE(record().enabled);
}

TEST_F(ConsentTest, WithdrawalClearsStoredContextsInEveryTaskDatabase) {
  start_with_consent();
  // Databases are looked for directly in the data folder and in the folders under accounts.
  const auto pre_accounts = data_folder() / "google_tasks_cache.sqlite3";
  const auto account_a = data_folder() / "accounts" / "a" / "google_tasks_cache.sqlite3";
  const auto account_b = data_folder() / "accounts" / "b" / "google_tasks_cache.sqlite3";
  exec(pre_accounts, kQueueTable);
  exec(account_a, "CREATE TABLE tasks (id TEXT);");  // no queue: skipped, the rest goes on
  exec(account_b, kQueueTable);
  std::filesystem::create_directories(data_folder() / "accounts" / "c");  // no database at all

  ASSERT_TRUE(set_analytics_enabled(app_, "main", false).ok());
  // Rows that held a context lose it and are marked as sent. The second row never had one and
  // keeps its 0.
  const std::vector<std::string> cleared{"NULL|1", "NULL|0", "NULL|1"};
  EXPECT_EQ(queue_rows(pre_accounts), cleared);
  EXPECT_EQ(queue_rows(account_b), cleared);
  // Looking for a queue must not leave an empty database in an account that had none.
  EXPECT_FALSE(std::filesystem::exists(data_folder() / "accounts" / "c" / "google_tasks_cache.sqlite3"));
}

TEST_F(ConsentTest, ContextsAreClearedWhileAnotherConnectionHoldsTheWriteLock) {
  const auto db_path = data_folder() / "accounts" / "a" / "google_tasks_cache.sqlite3";
  exec(db_path, kQueueTable);
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(db_path.c_str(), &writer), SQLITE_OK);
  // IMMEDIATE takes the write lock now; a plain BEGIN would wait for the first write and block
  // nobody.
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  // The commit comes from another thread because this one is busy inside the clearing call, which
  // has to wait about 200 ms for the lock.
  std::thread release([writer] {
    std::this_thread::sleep_for(200ms);
    sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr);
  });
  clear_queued_analytics_context(app_);
  // Joined before the close, since the thread still uses the connection.
  release.join();
  sqlite3_close(writer);
  EXPECT_EQ(queue_rows(db_path), (std::vector<std::string>{"NULL|1", "NULL|0", "NULL|1"}));
}

TEST_F(ConsentTest, ProfileRemovalDeletesOnlyAFolderDirectlyUnderTheRoot) {
  // Separate from the clock shared by the fixture, so its list of sleeps holds only the waits of
  // the calls made here.
  platform::headless::TestClock clock(true);
  const auto root = local_folder() / "analytics-profiles";
  const auto epoch = std::string("AbCdEfGhIjKlMnOpQrStUvWxYz012345");

  write_file(root / epoch / "Local Storage" / "data", "x");
  remove_analytics_profile(clock, local_folder(), root, root / epoch);
  EXPECT_FALSE(std::filesystem::exists(root / epoch));
  EXPECT_EQ(clock.sleeps(), std::vector<std::chrono::milliseconds>{500ms});

  // A profile folder swapped for a link to an outside folder: nothing is deleted.
  const auto outside = tmp_.path() / "outside";
  write_file(outside / "keep.txt", "mine");
  std::filesystem::create_directory_symlink(outside, root / epoch);
  // The link sits directly under the root by name, but the folder it leads to does not, and that
  // decides.
  remove_analytics_profile(clock, local_folder(), root, root / epoch);
  EXPECT_EQ(read_file(outside / "keep.txt"), "mine");
  // Removes the link itself and leaves the folder it points to alone.
  std::filesystem::remove(root / epoch);

  // The root itself swapped for a link out of the local folder.
  std::filesystem::remove_all(root);
  write_file(outside / epoch / "keep.txt", "mine");
  std::filesystem::create_directory_symlink(outside, root);
  // Here the target really is a folder directly under the resolved root, so comparing these two is
  // not enough: the root must also lie inside the local folder.
  remove_analytics_profile(clock, local_folder(), root, root / epoch);
  EXPECT_EQ(read_file(outside / epoch / "keep.txt"), "mine");

  // A target that is gone ends the attempts at once.
  platform::headless::TestClock quiet(true);
  remove_analytics_profile(quiet, local_folder(), root, root / "missing");
  // One wait, then the missing folder is noticed and no further attempt is made.
  EXPECT_EQ(quiet.sleeps().size(), 1u);
}

TEST_F(ConsentTest, ProfileRemovalRetriesWhileTheFolderCannotBeDeleted) {
  const auto root = local_folder() / "analytics-profiles";
  const auto target = root / "AbCdEfGhIjKlMnOpQrStUvWxYz012345";
  write_file(target / "Cache" / "data", "x");
  struct Case {
    int failures;  // before the remover succeeds
    std::size_t attempts;
  };
  // Three failures are followed by a success on the fourth call. With twenty failures the removal
  // gives up after ten.
  for (const Case c : {Case{3, 4}, Case{20, 10}}) {
    platform::headless::TestClock clock(true);
    int calls = 0;
    // Stands in for the real deletion and leaves the folder in place, so canonical(target) can be
    // resolved on every attempt.
    remove_analytics_profile(clock, local_folder(), root, target, [&](const std::filesystem::path& folder) {
      EXPECT_EQ(folder, std::filesystem::canonical(target));
      return ++calls > c.failures;
    });
    EXPECT_EQ(static_cast<std::size_t>(calls), c.attempts);
    // There is a wait of 500 ms for each attempt, the first included: four attempts give four
    // waits.
    EXPECT_EQ(clock.sleeps(), std::vector<std::chrono::milliseconds>(c.attempts, 500ms));
  }
}
