/*
 * Plants pending_queue rows straight into an account's SQLite cache, asks queue_status_job or
 * await_queue_status_task for the status, and compares the items, counts and JSON text with what
 * the rows should give. With summary_only set the answer carries counts alone; otherwise it also
 * lists items, sorted into groups by state and cut at 250. The counts cover the whole table in
 * both modes. The job needs a signed-in account and an account lock that is not poisoned, and
 * answers a fixed error text when either is missing.
 */
#include "sync_engine/queue_status.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "store_rows_fixture.hpp"

using namespace ardun;
using namespace ardun::testing;

namespace {

// Member order matters: process_ is built from machine_, so it must be declared after it, and
// conn_ is closed before either is destroyed.
class QueueStatusTest : public ::testing::Test {
 protected:
  // Signing in comes before opening the cache, because the cache belongs to the signed-in account.
  // EXPECT is used since GoogleTest's ASSERT macros return from the function and cannot be used in
  // a constructor.
  QueueStatusTest() {
    machine_.sign_in("sub-1");
    process_.google().account_generation = 4;
    auto conn = open_account_cache(process_.app());
    EXPECT_TRUE(conn.ok()) << conn.error();
    conn_ = std::move(conn).value();
  }

  // A failed job is recorded as a test failure and turned into an empty QueueStatus, so the caller
  // goes on and its later checks run against no items and default counts.
  QueueStatus status(bool summary_only) {
    auto s = queue_status_job(process_.app(), summary_only);
    EXPECT_TRUE(s.ok()) << s.error();
    return s.ok() ? std::move(s).value() : QueueStatus{};
  }

  Machine machine_;
  TestProcess process_{machine_};
  sqlite::Connection conn_;
};

std::vector<std::int64_t> ids_of(const QueueStatus& s) {
  std::vector<std::int64_t> out;
  for (const auto& item : s.items) out.push_back(item.id);
  return out;
}

}  // namespace

TEST_F(QueueStatusTest, CountsOnlyCoverEveryRowAndListNothing) {
  insert_queue_rows(conn_, {"waiting", "waiting", "syncing", "confirming", "completed", "failed", "reconciliation",
                            "paused"});
  // Eight rows give counts that add up to seven: "confirming" is counted with "syncing", which
  // makes 2, while "paused" falls under no count at all.
  QueueStatus s = status(true);
  EXPECT_EQ(to_json_text(queue_status_json(s)),
            R"({"items":[],"waiting_count":2,"syncing_count":2,"completed_count":1,"failed_count":1,)"
            R"("reconciliation_count":1,"google_data_sub":"sub-1","account_generation":4})");
  // The listing's counts agree with the grouped ones.
  QueueStatus listed = status(false);
  // With the items gone, the two JSON texts can differ only in the counts and the account fields.
  listed.items.clear();
  EXPECT_EQ(to_json_text(queue_status_json(listed)), to_json_text(queue_status_json(s)));
}

TEST_F(QueueStatusTest, ListingOrderDisplayedStateAndPlaceInLine) {
  // ids 1..12; unknown states sort with the reconciliation rows, wherever their words fall.
  insert_queue_rows(conn_, {"completed", "waiting", "confirming", "failed", "reconciliation", "waiting", "completed",
                            "syncing", "paused", "aborted", "zzz", "completedX"});
  QueueStatus s = status(false);
  // The groups run syncing or confirming (3, 8), waiting (2, 6), failed (4), completed (7, 1),
  // then the rest (5, 9 to 12). Ids rise within each group except completed, where the newest
  // comes first. "completedX" lands in the last group, so a state must match as a whole word and
  // not by its prefix.
  EXPECT_EQ(ids_of(s), (std::vector<std::int64_t>{3, 8, 2, 6, 4, 7, 1, 5, 9, 10, 11, 12}));
  std::vector<std::string> states;
  std::vector<std::optional<std::int64_t>> places;
  for (const auto& item : s.items) {
    states.push_back(item.sync_status);
    places.push_back(item.queue_position);
  }
  // Row 3 is stored as "confirming" but shown as "syncing"; unknown words are shown unchanged.
  EXPECT_EQ(states, (std::vector<std::string>{"syncing", "syncing", "waiting", "waiting", "failed", "completed",
                                              "completed", "reconciliation", "paused", "aborted", "zzz",
                                              "completedX"}));
  using P = std::optional<std::int64_t>;
  // Only waiting rows have a place in line, counted from 1 among themselves, so the two syncing
  // rows ahead of them do not push row 2 to place 3.
  EXPECT_EQ(places, (std::vector<P>{P(), P(), P(1), P(2), P(), P(), P(), P(), P(), P(), P(), P()}));
  EXPECT_EQ(s.syncing_count, 2);
}

TEST_F(QueueStatusTest, ItemCarriesTheRowInItsOwnMemberOrder) {
  exec_or_fail(conn_,
               "INSERT INTO pending_queue (operation, local_id, task_list_id, task_id, task_title, payload_json, "
               "created_at, attempt_count, last_error, sync_status, synced_at, operation_id) VALUES "
               "('create_task', 'local-abc', 'L1', NULL, 'Buy milk', '{}', '100', 2, 'HTTP 500', 'failed', NULL, "
               "'op-x')");
  QueueStatus s = status(false);
  ASSERT_EQ(s.items.size(), 1u);
  // Comparing text instead of parsed JSON pins the member order too. The task_id column is NULL
  // here, so the local id appears in its place.
  EXPECT_EQ(to_json_text(queue_item_json(s.items[0])),
            R"({"id":1,"operation_id":"op-x","google_data_sub":"sub-1","operation":"create_task",)"
            R"("task_title":"Buy milk","task_list_id":"L1","task_id":"local-abc","sync_status":"failed",)"
            R"("created_at":"100","synced_at":null,"attempt_count":2,"last_error":"HTTP 500","queue_position":null})");
}

TEST_F(QueueStatusTest, TitleFallsBackToPayloadThenCachedTaskThenOperation) {
  exec_or_fail(conn_, "INSERT INTO tasks (id, task_list_id, title, status, completed, raw_json, updated_at) VALUES "
                      "('t1', 'L1', 'Cached one', 'needsAction', 0, '{}', '1'), "
                      "('local-2', 'L1', 'Cached local', 'needsAction', 0, '{}', '1')");
  struct Case {
    QueueRowSeed row;
    std::string title;
  };
  const Case cases[] = {
      {{.task_title = "'Own'", .payload = R"({"title":"Payload"})"}, "Own"},
      {{.task_title = "' \t\u3000'", .payload = R"({"title":"Payload"})"}, "Payload"},
      {{.task_title = "''", .payload = R"({"title":""})"}, ""},  // an empty payload title is still a title
      {{.payload = R"({"title":5})"}, "Cached one"},
      {{.payload = "not json"}, "Cached one"},
      {{.payload = R"(["title"])"}, "Cached one"},
      {{.task_id = "NULL", .local_id = "'local-2'"}, "Cached local"},
      {{.task_id = "''", .local_id = "'local-2'"}, "Cached local"},
      {{.operation = "delete_task", .task_id = "'gone'"}, "delete_task"},
      {{.operation = "move_task", .task_id = "NULL"}, "move_task"},
  };
  for (const Case& c : cases) insert_queue_row(conn_, c.row);
  QueueStatus s = status(false);
  ASSERT_EQ(s.items.size(), std::size(cases));
  // Pairing items with cases by index works because no case sets a status, so the rows share one
  // state and are listed in id order.
  for (std::size_t i = 0; i < s.items.size(); ++i)
    EXPECT_EQ(s.items[i].task_title, cases[i].title) << "row " << i + 1;
  // A create without a Google id shows its local id; an empty task id stays as it is.
  EXPECT_EQ(s.items[6].task_id, std::optional<std::string>("local-2"));
  // The empty task id is displayed as it is, although the title lookup for the same row went on to
  // the local id and found "Cached local".
  EXPECT_EQ(s.items[7].task_id, std::optional<std::string>(""));
  EXPECT_EQ(s.items[9].task_id, std::nullopt);
}

TEST_F(QueueStatusTest, ListingStopsAt250WhileCountsCoverTheTable) {
  // One transaction spares SQLite a separate commit for each of the 311 inserts.
  exec_or_fail(conn_, "BEGIN");
  for (int i = 0; i < 300; ++i) insert_queue_row(conn_, {.status = "completed"});
  for (int i = 0; i < 10; ++i) insert_queue_row(conn_, {.status = "failed"});
  insert_queue_row(conn_, {.status = "reconciliation"});
  exec_or_fail(conn_, "COMMIT");
  QueueStatus s = status(false);
  ASSERT_EQ(s.items.size(), 250u);
  auto ids = ids_of(s);
  // The failed rows were inserted after the 300 completed ones, so they hold ids 301 to 310, yet
  // they lead the listing because their group sorts first.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(ids[i], 301 + i);
  // Completed rows follow, newest first; the reconciliation row is past the limit.
  EXPECT_EQ(ids[10], 300);
  // Ten failed rows leave 240 places for completed ones, which run from id 300 down to 61.
  EXPECT_EQ(ids.back(), 300 - 239);
  EXPECT_EQ(s.completed_count, 300);
  EXPECT_EQ(s.failed_count, 10);
  EXPECT_EQ(s.reconciliation_count, 1);
}

TEST_F(QueueStatusTest, InstallationWaitsOnlyForOpenWork) {
  struct Case {
    std::initializer_list<const char*> states;
    bool holds_back;
  };
  const Case cases[] = {
      {{}, false},
      {{"completed", "reconciliation", "paused"}, false},
      {{"completed", "waiting"}, true},
      {{"syncing"}, true},
      {{"confirming"}, true},
      {{"failed"}, true},
  };
  for (const Case& c : cases) {
    // Emptying the table keeps rows of the previous case out of this case's counts.
    exec_or_fail(conn_, "DELETE FROM pending_queue");
    insert_queue_rows(conn_, c.states);
    auto s = await_queue_status_task(process_.app(), true);
    ASSERT_TRUE(s.ok()) << s.error();
    // The items are empty, so holds_back_installation has to decide from the counts alone. Failed
    // rows hold the installation back as well, while completed, reconciliation and paused rows do
    // not.
    EXPECT_TRUE(s->items.empty());
    EXPECT_EQ(holds_back_installation(*s), c.holds_back) << to_json_text(queue_status_json(*s));
  }
}

// Uses plain TEST, because the fixture's constructor would already have signed in.
TEST(QueueStatusAccount, NoAccountAndPoisonedLockAnswerTheirTexts) {
  Machine machine;
  TestProcess process(machine);
  EXPECT_EQ(queue_status_job(process.app(), false).error(), "GOOGLE_ACCOUNT_NOT_CONNECTED");
  EXPECT_EQ(await_queue_status_task(process.app(), true).error(), "GOOGLE_ACCOUNT_NOT_CONNECTED");
  machine.sign_in("sub-1");
  // The exception leaves the block while the guard is held, which poisons the lock, and its
  // message becomes the end of the error text expected below.
  try {
    auto g = process.google().account_lock.lock();
    throw std::runtime_error("fails inside");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(queue_status_job(process.app(), true).error(), "poisoned lock: another task failed inside");
}
