/*
 * Calls the Google task command handlers directly, without the dispatcher, against a fake Google
 * server, and compares their answers as exact JSON or error text. CommandsFixture seeds one list
 * with two tasks, and its run method hands a handler a Call whose reply goes to an AnswerBox, then
 * waits there. The tests on account context, connection and argument order share one table of four
 * valid mutations and add expectedContext themselves. The fake's request count shows whether a
 * refused call stopped before the network.
 */
#include "shell/commands/task_commands.hpp"

#include <gtest/gtest.h>

#include "google_tasks/account_state.hpp"
#include "google_tasks/tasks_api_fixture.hpp"
#include "support/shell_fixture.hpp"

using namespace ardun;
using namespace std::chrono_literals;
using ardun::testing::AnswerBox;
using ardun::testing::fake_task;
using ardun::testing::TasksApiFixture;

namespace {

using Handler = void (*)(commands::Call);

// Each test builds its own fixture, so changes to the fake's tasks and its request count do not
// carry over from one test to another.
struct CommandsFixture : TasksApiFixture {
  CommandsFixture() {
    // The order of these calls shows in the listing test: a gets the position ending in 0 and b
    // the one ending in 1.
    api.add_list("L1", "Inbox");
    api.add_task("L1", fake_task("a", "A"));
    api.add_task("L1", fake_task("b", "B"));
  }
  // The defaults match the account the fixture is signed in with, so context() passes the check
  // and a test overrides only the part it wants to be wrong.
  Json context(std::uint64_t generation = 0, std::string sub = "sub-1") {
    return {{"google_data_sub", sub}, {"account_generation", generation}};
  }
  // The answer as the front end receives it: the JSON text, or the error text.
  std::pair<bool, std::string> run(Handler handler, const std::string& name, Json args) {
    // The box is a local that the reply writes into, so this function must not return before wait
    // has the answer. For the same reason it cannot be used where the test has to act while the
    // handler is still busy.
    AnswerBox box;
    handler(commands::Call{&app, commands::Invocation{name, std::move(args), "main"}, box.reply()});
    auto a = box.wait();
    return a.ok() ? std::pair(true, to_json_text(*a)) : std::pair(false, a.error());
  }
};

struct Mutation {
  const char* name;
  Handler handler;
  Json args;  // without expectedContext
};

// The arguments are valid apart from the absent expectedContext, so a refusal in the tests that
// use them comes from the context or the account and not from the input. The ids refer to the
// tasks seeded by CommandsFixture.
std::vector<Mutation> mutations() {
  return {
      {"google_create_task", &commands::handle_google_create_task, {{"input", {{"task_list_id", "L1"}, {"title", "N"}}}}},
      {"google_update_task", &commands::handle_google_update_task,
       {{"input", {{"task_list_id", "L1"}, {"task_id", "a"}, {"title", "A2"}}}}},
      {"google_move_task", &commands::handle_google_move_task,
       {{"input", {{"task_list_id", "L1"}, {"task_id", "b"}, {"previous", nullptr}}}}},
      {"google_delete_task", &commands::handle_google_delete_task, {{"taskListId", "L1"}, {"taskId", "b"}}},
  };
}

}  // namespace

// The answers are compared as raw text, so field order counts, and absent values must be written
// as null and not left out.
TEST(TaskCommands, ListingsAnswerTheRecordArrays) {
  CommandsFixture f;
  auto lists = f.run(&commands::handle_google_task_lists, "google_task_lists", Json::object());
  ASSERT_TRUE(lists.first) << lists.second;
  EXPECT_EQ(lists.second, R"([{"id":"L1","title":"Inbox"}])");
  auto tasks = f.run(&commands::handle_google_tasks, "google_tasks", {{"taskListId", "L1"}});
  ASSERT_TRUE(tasks.first) << tasks.second;
  EXPECT_EQ(tasks.second,
            R"([{"id":"a","task_list_id":"L1","title":"A","notes":null,"due":null,"status":"needsAction","parent":null,)"
            R"("position":"00000000000000000000","completed":false,"completed_at":null},)"
            R"({"id":"b","task_list_id":"L1","title":"B","notes":null,"due":null,"status":"needsAction","parent":null,)"
            R"("position":"00000000000000000001","completed":false,"completed_at":null}])");
}

// A missing key and a wrong type give different texts: the first names the key only, the second
// also quotes the value found and the type expected. The request count then shows that both
// stopped before the network.
TEST(TaskCommands, ListingArgumentsAreCheckedBeforeAnyRequest) {
  CommandsFixture f;
  auto missing = f.run(&commands::handle_google_tasks, "google_tasks", Json::object());
  EXPECT_EQ(missing, std::pair(false, std::string("command google_tasks missing required key taskListId")));
  auto number = f.run(&commands::handle_google_tasks, "google_tasks", {{"taskListId", 5}});
  EXPECT_EQ(number, std::pair(false, std::string("invalid args `taskListId` for command `google_tasks`: invalid type: "
                                                 "integer `5`, expected a string")));
  EXPECT_EQ(f.google.request_count(), 0u);
}

// The steps share one fixture and depend on their order: the create yields task-1, which the
// delete removes and the second delete then fails to find.
TEST(TaskCommands, MutationsAnswerGooglesCopy) {
  CommandsFixture f;
  auto created = f.run(&commands::handle_google_create_task, "google_create_task",
                       {{"input", {{"task_list_id", "L1"}, {"title", "N"}, {"due", "2024-05-01"}}},
                        {"expectedContext", f.context()}});
  ASSERT_TRUE(created.first) << created.second;
  // The due date was sent as 2024-05-01 and comes back as a full timestamp at midnight. The id and
  // position are not in the input either, so the answer cannot be a plain echo of it.
  EXPECT_EQ(created.second,
            R"({"id":"task-1","task_list_id":"L1","title":"N","notes":null,"due":"2024-05-01T00:00:00.000Z",)"
            R"("status":"needsAction","parent":null,"position":"00000000000000000000","completed":false,"completed_at":null})");

  auto updated = f.run(&commands::handle_google_update_task, "google_update_task",
                       {{"input", {{"task_list_id", "L1"}, {"task_id", "a"}, {"status", "completed"}}},
                        {"expectedContext", f.context()}});
  ASSERT_TRUE(updated.first) << updated.second;
  // Parsed this time, because only the two fields that follow from the new status matter. The
  // input holds no completion time, so completed_at cannot have been copied from it.
  Json u = Json::parse(updated.second);
  EXPECT_EQ(u["completed"], true);
  EXPECT_EQ(u["completed_at"], "2024-05-02T08:00:00.000Z");

  auto moved = f.run(&commands::handle_google_move_task, "google_move_task",
                     {{"input", {{"task_list_id", "L1"}, {"task_id", "a"}, {"parent", "b"}}},
                      {"expectedContext", f.context()}});
  ASSERT_TRUE(moved.first) << moved.second;
  EXPECT_EQ(Json::parse(moved.second)["parent"], "b");

  auto deleted = f.run(&commands::handle_google_delete_task, "google_delete_task",
                       {{"taskListId", "L1"}, {"taskId", "task-1"}, {"expectedContext", f.context()}});
  EXPECT_EQ(deleted, std::pair(true, std::string("null")));
  // Looks in the fake's own store, so a handler that answered null without deleting the task would
  // fail here.
  EXPECT_FALSE(f.api.task("L1", "task-1"));

  auto again = f.run(&commands::handle_google_delete_task, "google_delete_task",
                     {{"taskListId", "L1"}, {"taskId", "task-1"}, {"expectedContext", f.context()}});
  // Deleting a task that is already gone is reported as an error, not taken as success. The text
  // holds the status line followed by the body of the reply.
  EXPECT_EQ(again, std::pair(false, "删除 Google 任务失败：HTTP 404 Not Found，" + ardun::testing::google_error_body(404)));
}

// Three contexts are tried on each mutation: a different generation, a different sub and an empty
// sub. One mismatching part is enough to refuse the call.
TEST(TaskCommands, AnotherAccountContextSendsNothing) {
  for (const auto& m : mutations()) {
    for (Json context : {Json{{"google_data_sub", "sub-1"}, {"account_generation", 1}},
                         Json{{"google_data_sub", "sub-2"}, {"account_generation", 0}},
                         Json{{"google_data_sub", ""}, {"account_generation", 0}}}) {
      // A fresh fixture for each pair keeps the request count meaningful, since a request from one
      // pair cannot show up in the next.
      CommandsFixture f;
      Json args = m.args;
      args["expectedContext"] = context;
      EXPECT_EQ(f.run(m.handler, m.name, args), std::pair(false, std::string("ACCOUNT_CONTEXT_CHANGED")))
          << m.name << " " << context.dump();
      EXPECT_EQ(f.google.request_count(), 0u) << m.name;
    }
  }
}

// Uses a bare AccountFixture in place of CommandsFixture, so that no account is connected.
TEST(TaskCommands, WithoutAConnectedAccountSendsNothing) {
  ardun::testing::FakeGoogle google;
  ardun::testing::FakeTasksApi api(google);
  ardun::testing::AccountFixture account{ardun::testing::config_for(google)};
  for (const auto& m : mutations()) {
    Json args = m.args;
    // This is the context that succeeds with a connected account. The refusal therefore comes from
    // the absent account, and it has its own text, distinct from ACCOUNT_CONTEXT_CHANGED.
    args["expectedContext"] = {{"google_data_sub", "sub-1"}, {"account_generation", 0}};
    AnswerBox box;
    m.handler(commands::Call{&account.app, commands::Invocation{m.name, args, "main"}, box.reply()});
    auto a = box.wait();
    ASSERT_FALSE(a.ok()) << m.name;
    EXPECT_EQ(a.error(), "GOOGLE_ACCOUNT_NOT_CONNECTED") << m.name;
  }
  EXPECT_EQ(google.request_count(), 0u);
}

// An absent context and one that lacks a field are told apart: the first is a missing required
// key, the second an invalid argument naming account_generation.
TEST(TaskCommands, ArgumentsAreReadInOrderBeforeAnyWork) {
  CommandsFixture f;
  for (const auto& m : mutations()) {
    auto r = f.run(m.handler, m.name, m.args);
    EXPECT_EQ(r, std::pair(false, "command " + std::string(m.name) + " missing required key expectedContext"));
    Json bad_context = m.args;
    bad_context["expectedContext"] = {{"google_data_sub", "sub-1"}};
    r = f.run(m.handler, m.name, bad_context);
    EXPECT_EQ(r, std::pair(false, "invalid args `expectedContext` for command `" + std::string(m.name) +
                                      "`: missing field `account_generation`"));
  }
  // The input comes first: a bad one wins over a missing context.
  auto r = f.run(&commands::handle_google_update_task, "google_update_task", {{"input", {{"task_list_id", "L1"}}}});
  EXPECT_EQ(r, std::pair(false, std::string("invalid args `input` for command `google_update_task`: missing field "
                                            "`task_id`")));
  // Both taskListId and expectedContext are absent here, and the list id is the one reported
  // because it is read first.
  r = f.run(&commands::handle_google_delete_task, "google_delete_task", {{"taskId", "b"}});
  EXPECT_EQ(r, std::pair(false, std::string("command google_delete_task missing required key taskListId")));
  EXPECT_EQ(f.google.request_count(), 0u);
}

// The fake stores the new title but its reply is altered to show the old one. Asked for A2 and
// told A, the command must answer an error, although the change did take effect on the server.
TEST(TaskCommands, AnUnconfirmedUpdateIsRefusedThoughGoogleChanged) {
  CommandsFixture f;
  f.api.alter_patch_reply([](Json& j) { j["title"] = "A"; });
  auto r = f.run(&commands::handle_google_update_task, "google_update_task",
                 {{"input", {{"task_list_id", "L1"}, {"task_id", "a"}, {"title", "A2"}}}, {"expectedContext", f.context()}});
  EXPECT_EQ(r, std::pair(false, std::string("REMOTE_UPDATE_NOT_CONFIRMED")));
  EXPECT_EQ(f.api.task("L1", "a")->title, "A2");
}

// Shows that the context check counts after the lock is obtained: a call that was valid when made
// is refused if the account changes while it waits.
TEST(TaskCommands, AMutationWaitsForTheGoogleAccessLock) {
  CommandsFixture f;
  auto held = lock_google_access(f.state);
  ASSERT_TRUE(held.ok());
  AnswerBox box;
  // The handler is called directly because run would wait for an answer that cannot come while
  // this thread still holds the lock.
  commands::handle_google_delete_task(commands::Call{
      &f.app,
      commands::Invocation{"google_delete_task",
                           {{"taskListId", "L1"}, {"taskId", "a"}, {"expectedContext", f.context()}}, "main"},
      box.reply()});
  // Bounded observation window: while the lock is held nothing reaches Google.
  EXPECT_FALSE(f.google.wait_for_requests(1, 300ms));
  // A sign-out now would be seen by the check that runs after the lock is released.
  f.state.account_generation.fetch_add(1);
  // The generation must be raised before the lock is released. In the other order the delete could
  // pass the check with generation 0 and reach Google.
  held->reset();
  auto a = box.wait();
  ASSERT_FALSE(a.ok());
  // The call carries generation 0 while the state now holds 1, so the waiting delete is refused
  // and the request count below stays at zero.
  EXPECT_EQ(a.error(), "ACCOUNT_CONTEXT_CHANGED");
  EXPECT_EQ(f.google.request_count(), 0u);
}
