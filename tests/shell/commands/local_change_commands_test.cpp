// The four local change commands through the dispatcher, as the front end calls them.
#include "shell/commands/local_change_commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "sync_engine/local_change_fixture.hpp"
#include "shell/dispatcher.hpp"
#include "sync_engine/local_changes.hpp"
#include "sync_engine/pending_queue.hpp"

using namespace ardun;
using namespace ardun::testing;

namespace {

// The context that passes the account check in this file. The refusal cases change one part at a
// time, generation 3 or another sub, and get ACCOUNT_CONTEXT_CHANGED instead.
const Json kContext = {{"google_data_sub", kSub}, {"account_generation", 0}};

// Turns the asynchronous reply into a blocking call. The promise is held by a shared_ptr captured
// in the reply, so an answer that comes after the timeout still finds a live promise. A second
// answer would make set_value throw, since a promise can be set only once.
commands::Answer call(SignedInStore& store, const std::string& cmd, const Json& args,
                      const std::string& window = "main", bool from_window = true) {
  commands::Invocation inv;
  inv.name = cmd;
  inv.args = args;
  inv.window = window;
  inv.from_window = from_window;
  auto promise = std::make_shared<std::promise<commands::Answer>>();
  auto future = promise->get_future();
  commands::invoke_command(store.app(), std::move(inv), [promise](commands::Answer a) { promise->set_value(std::move(a)); });
  // ADD_FAILURE records the timeout without leaving the function, which ASSERT macros cannot do in
  // one that returns a value. The error answer returned next makes a caller that checks ok() stop
  // there.
  if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << cmd << " did not answer";
    return commands::Answer(Error{"no answer"});
  }
  return future.get();
}

// Returns the keys in iteration order, so comparing them with a vector checks the order of the
// record's fields as well as their names.
std::vector<std::string> keys(const OrderedJson& object) {
  std::vector<std::string> out;
  for (auto& [k, v] : object.items()) out.push_back(k);
  return out;
}

// The ten fields of a task record in the order the answer carries them. Create and move answer
// exactly these; update adds local_sequence as an eleventh at the end.
const std::vector<std::string> kTaskKeys = {"id",     "task_list_id", "title",    "notes",     "due",
                                            "status", "parent",       "position", "completed", "completed_at"};

}  // namespace

// The four calls build on one another in a single store: the move must show the status set by the
// update, and the last check reads the queue left by all of them. Reordering the calls breaks
// those expectations.
TEST(LocalChangeCommands, EachCommandAnswersItsRecord) {
  SignedInStore store;
  // The task must be in the cache before the calls below, because update and move refuse a task
  // they cannot find there. It also serves as the parent of the created task.
  store.plant(cached_task("t1", "Task one"));

  // This call comes from quick-add and carries an analytics object. The update leaves analytics
  // out and the move passes null, so between them the calls show that the argument is optional.
  auto created = call(store, "sync_create_task",
                      {{"input", {{"task_list_id", "L1"}, {"title", "Buy"}, {"parent", "t1"}}},
                       {"expectedContext", kContext},
                       {"analytics", {{"entry_point", "shortcut"}, {"suppress", false}}}},
                      "quick-add");
  ASSERT_TRUE(created.ok()) << created.error();
  EXPECT_EQ(keys(*created), kTaskKeys);
  // A created task answers at once with an id of its own that starts with local-, and with a null
  // position.
  EXPECT_TRUE((*created)["id"].get<std::string>().starts_with("local-"));
  EXPECT_EQ((*created)["parent"], "t1");
  EXPECT_EQ((*created)["position"], nullptr);
  EXPECT_EQ((*created)["completed"], false);

  // Only status and notes are sent. The completed flag in the answer has to follow from status
  // "completed", as the input does not carry it.
  auto updated = call(store, "sync_update_task",
                      {{"input", {{"task_list_id", "L1"}, {"task_id", "t1"}, {"status", "completed"}, {"notes", nullptr}}},
                       {"expectedContext", kContext}});
  ASSERT_TRUE(updated.ok()) << updated.error();
  std::vector<std::string> update_keys = kTaskKeys;
  update_keys.push_back("local_sequence");
  EXPECT_EQ(keys(*updated), update_keys);
  EXPECT_EQ((*updated)["completed"], true);
  EXPECT_EQ((*updated)["notes"], nullptr);  // null leaves notes as they were
  auto conn = store.conn();
  // The sequence is the id of the queue row this update added. It equals max(id) only while the
  // update is the newest entry, so the query has to run before the move below adds its own row.
  EXPECT_EQ((*updated)["local_sequence"].get<std::int64_t>(),
            std::stoll(single_value(conn, "SELECT max(id) FROM pending_queue")));

  // The test plants no t0, yet the move naming it as previous is expected to succeed.
  auto moved = call(store, "sync_move_task",
                    {{"input", {{"task_list_id", "L1"}, {"task_id", "t1"}, {"previous", "t0"}}},
                     {"expectedContext", kContext},
                     {"analytics", nullptr}});
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(keys(*moved), kTaskKeys);
  // The move sends no status, so this value shows that it answers the record as the earlier update
  // left it.
  EXPECT_EQ((*moved)["status"], "completed");

  // Delete takes its ids as top-level camelCase keys, not inside an input object, and answers null
  // instead of a record.
  auto deleted = call(store, "sync_delete_task", {{"taskListId", "L1"}, {"taskId", "t1"}, {"expectedContext", kContext}});
  ASSERT_TRUE(deleted.ok()) << deleted.error();
  EXPECT_TRUE(deleted->is_null());

  // One row for each call, in call order. The changes to t1 stay separate entries: the delete
  // neither merges with the earlier update and move nor removes them.
  EXPECT_EQ(column_values(conn, "SELECT operation FROM pending_queue ORDER BY id"),
            (std::vector<std::string>{"create_task", "update_task", "move_task", "delete_task"}));
}

// Each case is a call that must fail with its own text. The store is compared with its first dump
// after every case, so a refusal that wrote something is reported under the trace of the call that
// did it.
TEST(LocalChangeCommands, RefusedCallsAnswerTheirTextAndLeaveEverythingAsItWas) {
  const Json create_input = {{"task_list_id", "L1"}, {"title", "T"}};
  const Json task_input = {{"task_list_id", "L1"}, {"task_id", "t1"}};
  // With prefix set, only the start of the error is compared, which leaves the parser's own
  // wording after the colon open. With from_window false, expected stays empty and the loop works
  // out the text instead.
  struct Case {
    std::string cmd;
    Json args;
    std::string expected;
    bool prefix = false;
    bool from_window = true;
  };
  // The cases with several faults fix which one wins: an empty object reports input, not
  // expectedContext. One of the blank titles is written in bytes outside ASCII, so trimming only
  // ASCII whitespace would let it through.
  const std::vector<Case> cases = {
      // Arguments are read in declared order; the first failure answers.
      {"sync_create_task", Json::object(), "command sync_create_task missing required key input"},
      {"sync_create_task", {{"input", create_input}}, "command sync_create_task missing required key expectedContext"},
      {"sync_update_task", {{"expectedContext", kContext}}, "command sync_update_task missing required key input"},
      {"sync_move_task", {{"input", {{"task_id", "t1"}}}, {"expectedContext", kContext}},
       "invalid args `input` for command `sync_move_task`: ", true},
      {"sync_delete_task", {{"taskId", "t1"}, {"expectedContext", kContext}},
       "command sync_delete_task missing required key taskListId"},
      {"sync_delete_task", {{"taskListId", "L1"}, {"taskId", "t1"}},
       "command sync_delete_task missing required key expectedContext"},
      {"sync_update_task", {{"input", task_input}, {"expectedContext", kContext}, {"analytics", {{"entry_point", 5}}}},
       "invalid args `analytics` for command `sync_update_task`: ", true},
      {"sync_create_task", {{"input", create_input}, {"expectedContext", kContext}}, "", false, false},
      // Texts that break a rule.
      {"sync_create_task", {{"input", {{"task_list_id", "L1"}, {"title", " \t\n"}}}, {"expectedContext", kContext}},
       "Task title cannot be empty"},
      {"sync_create_task",
       {{"input", {{"task_list_id", "L1"}, {"title", "\xE3\x80\x80\xC2\xA0"}}}, {"expectedContext", kContext}},
       "Task title cannot be empty"},
      {"sync_create_task", {{"input", {{"task_list_id", ""}, {"title", "T"}}}, {"expectedContext", kContext}},
       "Task list id cannot be empty"},
      {"sync_update_task", {{"input", {{"task_list_id", "L1"}, {"task_id", ""}}}, {"expectedContext", kContext}},
       "Task id cannot be empty"},
      {"sync_move_task", {{"input", {{"task_list_id", ""}, {"task_id", "t1"}}}, {"expectedContext", kContext}},
       "Task list id cannot be empty"},
      {"sync_delete_task", {{"taskListId", "L1"}, {"taskId", ""}, {"expectedContext", kContext}},
       "Task id cannot be empty"},
      // A task the cache does not have, and a stale context.
      {"sync_update_task",
       {{"input", {{"task_list_id", "L1"}, {"task_id", "missing"}, {"title", "x"}}}, {"expectedContext", kContext}},
       "本地缓存中没有找到要更新的任务"},
      {"sync_move_task", {{"input", {{"task_list_id", "L1"}, {"task_id", "missing"}}}, {"expectedContext", kContext}},
       "Local cached task not found for move"},
      {"sync_delete_task",
       {{"taskListId", "L1"}, {"taskId", "t1"}, {"expectedContext", {{"google_data_sub", kSub}, {"account_generation", 3}}}},
       "ACCOUNT_CONTEXT_CHANGED"},
      {"sync_create_task",
       {{"input", create_input}, {"expectedContext", {{"google_data_sub", "sub-2"}, {"account_generation", 0}}}},
       "ACCOUNT_CONTEXT_CHANGED"},
  };
  SignedInStore store;
  store.plant(cached_task("t1", "Task one"));
  // One snapshot serves all the cases because none of them may change the store. It is taken after
  // planting t1, so the cached task is part of what must survive.
  const auto before = store.dump();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmd + " " + c.args.dump());
    auto r = call(store, c.cmd, c.args, "main", c.from_window);
    ASSERT_FALSE(r.ok()) << r->dump();
    // The text for a call without a window depends on the command name, so it comes from the same
    // function the commands library exposes and is not spelled out in the table.
    const std::string expected = c.from_window ? c.expected : commands::not_a_window_text(c.cmd);
    if (c.prefix)
      EXPECT_TRUE(r.error().starts_with(expected)) << r.error();
    else
      EXPECT_EQ(r.error(), expected);
    EXPECT_EQ(store.dump(), before);
  }
  // Only the two misses of the cache got as far as noting the change.
  EXPECT_EQ(store.diagnostic_events(), (std::vector<std::string>{"task_mutation_received", "task_mutation_received"}));
}
