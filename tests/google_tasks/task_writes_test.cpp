/*
 * Checks what insert, patch, move and delete put on the wire and what they make of the answer. A
 * fake Google records each request and applies it to its own list, so a test can compare method,
 * target and body and then look at the resulting order of tasks. Patch does more than the others:
 * it compares Google's returned copy with the update and writes one diagnostic record, whether or
 * not the two agree. A request that fails leaves no record. Error texts start with the operation's
 * own prefix, followed by the HTTP status, the parse error or the reading error.
 */
#include "google_tasks/task_writes.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "google_tasks/tasks_api_fixture.hpp"
#include "core/diagnostic_log.hpp"

using namespace ardun;
using ardun::testing::fake_task;
using ardun::testing::FakeReply;
using ardun::testing::RecordedRequest;
using ardun::testing::TasksApiFixture;

namespace {

// The list id contains a space, so each target also checks the encoding: "L 1" must appear as L+1
// in the path.
struct WritesFixture : TasksApiFixture {
  WritesFixture() {
    api.add_list("L 1", "Inbox");
    api.add_task("L 1", fake_task("a", "A"));
    api.add_task("L 1", fake_task("b", "B"));
    api.add_task("L 1", fake_task("c", "C"));
  }
  // Must be called before a test sends a second request. If nothing was sent, the count check
  // fails and an empty request is returned, because back() on an empty vector is undefined.
  RecordedRequest only_request() {
    auto all = google.requests();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? RecordedRequest{} : all.back();
  }
  // Reads the log as one JSON document per line. If the file was not created, the stream fails to
  // open, the loop does not run and the result is empty, which is what the tests for "no record"
  // rely on.
  std::vector<Json> diagnostic_records() {
    std::vector<Json> out;
    auto folder = resolve_app_data_folder(app);
    std::ifstream in(*folder / kDiagnosticLogFileName);
    for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line));
    return out;
  }
  // Writes a subtask as id<parent, so "c<a" is c below a. One list of texts then checks both order
  // and nesting.
  std::vector<std::string> order() {
    std::vector<std::string> out;
    for (const auto& t : api.tasks("L 1")) out.push_back(t.id + (t.parent ? "<" + *t.parent : ""));
    return out;
  }
};

UpdateTaskInput update(std::string task_id) {
  UpdateTaskInput u;
  u.task_list_id = "L 1";
  u.task_id = std::move(task_id);
  return u;
}

}  // namespace

// The title is sent even when empty, and empty notes are sent as "". A blank due is left out, and
// so are an empty parent and previous. The due is normalised before sending: " 2024-05-01"
// followed by an ideographic space becomes 2024-05-01T00:00:00.000Z. Body keys come out in
// alphabetical order, which the expected texts depend on.
TEST(TaskInsert, SendsTheBodyAndPositionQueryAsGoogleExpects) {
  struct Case {
    CreateTaskInput input;
    std::string target;
    std::string body;
  } cases[] = {
      {{"L 1", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt}, "/tasks/v1/lists/L+1/tasks",
       R"({"title":""})"},
      {{"L 1", "T", "", " \t", "", ""}, "/tasks/v1/lists/L+1/tasks", R"({"notes":"","title":"T"})"},
      {{"L 1", "T\"\n", "n", " 2024-05-01\xE3\x80\x80", "a", std::nullopt},
       "/tasks/v1/lists/L+1/tasks?parent=a", R"({"due":"2024-05-01T00:00:00.000Z","notes":"n","title":"T\"\n"})"},
      {{"L 1", "\xE4\xB8\xAD", std::nullopt, "2024-05-01T09:30:00Z", "a", "b"},
       "/tasks/v1/lists/L+1/tasks?parent=a&previous=b", "{\"due\":\"2024-05-01T09:30:00Z\",\"title\":\"\xE4\xB8\xAD\"}"},
      {{"L 1", "T", std::nullopt, "2024-05-01t09:30", std::nullopt, "c"}, "/tasks/v1/lists/L+1/tasks?previous=c",
       R"({"due":"2024-05-01t09:30T00:00:00.000Z","title":"T"})"},
  };
  for (const auto& c : cases) {
    WritesFixture f;
    auto r = insert_google_task(f.app, f.state, c.input);
    ASSERT_TRUE(r.ok()) << c.target << ": " << r.error();
    auto req = f.only_request();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.target, c.target);
    EXPECT_EQ(req.body, c.body);
    EXPECT_EQ(req.header("content-type"), "application/json");
    EXPECT_EQ(req.header("authorization"), "Bearer fake-tasks-token");
    EXPECT_EQ(r->task_list_id, "L 1");
    EXPECT_EQ(r->title, c.input.title);
    EXPECT_EQ(r->status, "needsAction");
    EXPECT_TRUE(f.api.task("L 1", r->id)) << "inserted on Google";
  }
}

TEST(TaskInsert, LandsWhereParentAndPreviousSay) {
  WritesFixture f;
  CreateTaskInput sub{"L 1", "S", std::nullopt, std::nullopt, "b", std::nullopt};
  auto first = insert_google_task(f.app, f.state, sub);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first->parent, "b");
  CreateTaskInput after{"L 1", "N", std::nullopt, std::nullopt, std::nullopt, "a"};
  auto second = insert_google_task(f.app, f.state, after);
  ASSERT_TRUE(second.ok()) << second.error();
  // Positions count from zero among siblings: a holds 0, so N, inserted after it, gets 1 and b
  // moves down.
  EXPECT_EQ(second->position, "00000000000000000001");
  EXPECT_EQ(f.order(), (std::vector<std::string>{"a", second->id, "b", first->id + "<b", "c"}));
}

// An absent field is left out, while a blank due is sent as null to clear it. Setting needsAction
// also sends completed as null, so that the completion time is cleared with the status; setting
// completed sends the status alone. Empty notes are sent as "", not as null.
TEST(TaskPatch, SendsOnlyTheGivenFields) {
  struct Case {
    std::optional<std::string> title, notes, due, status;
    std::string body;
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "{}"},
      {std::nullopt, std::nullopt, std::nullopt, "needsAction", R"({"completed":null,"status":"needsAction"})"},
      {std::nullopt, std::nullopt, std::nullopt, "completed", R"({"status":"completed"})"},
      {std::nullopt, std::nullopt, " ", std::nullopt, R"({"due":null})"},
      {std::nullopt, std::nullopt, "", std::nullopt, R"({"due":null})"},
      {"t", "", "2024-05-01", "needsAction",
       R"({"completed":null,"due":"2024-05-01T00:00:00.000Z","notes":"","status":"needsAction","title":"t"})"},
  };
  for (const auto& c : cases) {
    WritesFixture f;
    UpdateTaskInput u = update("b");
    u.title = c.title;
    u.notes = c.notes;
    u.due = c.due;
    u.status = c.status;
    auto r = patch_google_task(f.app, f.state, u);
    ASSERT_TRUE(r.ok()) << c.body << ": " << r.error();
    auto req = f.only_request();
    EXPECT_EQ(req.method, "PATCH");
    EXPECT_EQ(req.target, "/tasks/v1/lists/L+1/tasks/b");
    EXPECT_EQ(req.body, c.body);
    EXPECT_EQ(req.header("content-type"), "application/json");
    EXPECT_EQ(r->id, "b");
    EXPECT_EQ(r->task_list_id, "L 1");
  }
}

TEST(TaskPatch, ConfirmsFromGooglesCopyAndLogsTheOutcome) {
  struct Case {
    const char* name;
    std::optional<std::string> title, due, status;
    // Changes the reply alone and not the task stored by the fake, so Google appears to have
    // answered something other than what was asked. An empty function leaves the reply as it is.
    std::function<void(Json&)> alter;  // Google answering something else
    bool confirmed;
  } cases[] = {
      {"date against Google's midnight", std::nullopt, "2024-05-01", std::nullopt, nullptr, true},
      {"time is dropped by Google", std::nullopt, "2024-05-01T09:30:00Z", std::nullopt, nullptr, true},
      // Sent trimmed, so confirmed against what was sent.
      {"padded date", std::nullopt, " 2024-05-01 ", std::nullopt, nullptr, true},
      {"clear", std::nullopt, "", std::nullopt, nullptr, true},
      {"blank clear", std::nullopt, "  ", std::nullopt, nullptr, true},
      {"completed", std::nullopt, std::nullopt, "completed", nullptr, true},
      {"other title", "new", std::nullopt, std::nullopt, [](Json& j) { j["title"] = "old"; }, false},
      {"other id", std::nullopt, std::nullopt, std::nullopt, [](Json& j) { j["id"] = "x"; }, false},
      {"due kept", std::nullopt, "2024-06-01", std::nullopt, [](Json& j) { j.erase("due"); }, false},
  };
  // The "other id" row sends no fields, so every field comparison passes and the id alone must
  // cause the refusal. In the "due kept" row the reply has no due, which cannot confirm
  // 2024-06-01.
  for (const auto& c : cases) {
    WritesFixture f;
    if (c.alter) f.api.alter_patch_reply(c.alter);
    UpdateTaskInput u = update("b");
    u.title = c.title;
    u.due = c.due;
    u.status = c.status;
    auto r = patch_google_task(f.app, f.state, u);
    if (c.confirmed) {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    } else {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error(), "REMOTE_UPDATE_NOT_CONFIRMED") << c.name;
    }
    auto records = f.diagnostic_records();
    // The record is written for refused confirmations too, so both outcomes can be found in the
    // log.
    ASSERT_EQ(records.size(), 1u) << c.name;
    EXPECT_EQ(records[0]["event"], "task_update_remote_result");
    Json details = records[0]["details"];
    Json shown = f.api.task_json("L 1", "b");
    // The stored task was not altered, so the same change is applied to this copy to get the reply
    // that the client saw.
    if (c.alter) c.alter(shown);
    // requested_due is the caller's own text, not the normalised one: the padded row logs "
    // 2024-05-01 " with its spaces, although the trimmed date was sent.
    Json want = {{"task_id", "b"},
                 {"task_list_id", "L 1"},
                 {"requested_due", c.due ? Json(*c.due) : Json(nullptr)},
                 {"response_due", shown.contains("due") ? shown["due"] : Json(nullptr)},
                 {"requested_status", c.status ? Json(*c.status) : Json(nullptr)},
                 {"response_status", shown["status"]},
                 {"changed_fields_confirmed", c.confirmed}};
    EXPECT_EQ(details, want) << c.name;
  }
}

TEST(TaskPatch, AFailedRequestWritesNoRecord) {
  WritesFixture f;
  auto r = patch_google_task(f.app, f.state, update("missing"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "更新 Google 任务失败：HTTP 404 Not Found，" + ardun::testing::google_error_body(404));
  EXPECT_TRUE(f.diagnostic_records().empty());
}

// Without a previous task, c goes to the front: a, b, c becomes c, a, b. An empty parent or
// previous counts as absent and adds nothing to the query, so the second row gives the same target
// and order as the first.
TEST(TaskMove, SendsParentAndPreviousAsQueryWithoutBody) {
  struct Case {
    std::optional<std::string> parent, previous;
    std::string target;
    std::vector<std::string> order;
  } cases[] = {
      {std::nullopt, std::nullopt, "/tasks/v1/lists/L+1/tasks/c/move", {"c", "a", "b"}},
      {"", "", "/tasks/v1/lists/L+1/tasks/c/move", {"c", "a", "b"}},
      {std::nullopt, "a", "/tasks/v1/lists/L+1/tasks/c/move?previous=a", {"a", "c", "b"}},
      {"a", std::nullopt, "/tasks/v1/lists/L+1/tasks/c/move?parent=a", {"a", "c<a", "b"}},
      {"b", "", "/tasks/v1/lists/L+1/tasks/c/move?parent=b", {"a", "b", "c<b"}},
  };
  for (const auto& c : cases) {
    WritesFixture f;
    auto r = move_google_task(f.app, f.state, MoveTaskInput{"L 1", "c", c.parent, c.previous});
    ASSERT_TRUE(r.ok()) << c.target << ": " << r.error();
    auto req = f.only_request();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.target, c.target);
    EXPECT_TRUE(req.body.empty());
    EXPECT_FALSE(req.has_header("content-type"));
    EXPECT_EQ(f.order(), c.order) << c.target;
    EXPECT_EQ(r->id, "c");
    // An empty parent in the input means top level, so the returned task has no parent and not an
    // empty one.
    EXPECT_EQ(r->parent, c.parent && !c.parent->empty() ? c.parent : std::nullopt);
  }
}

TEST(TaskDelete, DeletesOrReportsGooglesRefusal) {
  WritesFixture f;
  auto done = delete_google_task(f.app, f.state, "L 1", "b");
  ASSERT_TRUE(done.ok()) << done.error();
  auto req = f.only_request();
  EXPECT_EQ(req.method, "DELETE");
  EXPECT_EQ(req.target, "/tasks/v1/lists/L+1/tasks/b");
  EXPECT_TRUE(req.body.empty());
  EXPECT_FALSE(req.has_header("content-type"));
  EXPECT_EQ(f.order(), (std::vector<std::string>{"a", "c"}));

  // Repeating the delete is not treated as success: Google's 404 is passed on to the caller.
  auto again = delete_google_task(f.app, f.state, "L 1", "b");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "删除 Google 任务失败：HTTP 404 Not Found，" + ardun::testing::google_error_body(404));
}

// A 200 status is not enough; the body must be exactly one task. In the first reply the object
// ends at column 10, so the stray x is at 12. In the second, the repeated key ends at column 14.
TEST(TaskWrites, RepliesThatAreNotOneTaskFailWithTheParseForm) {
  WritesFixture f;
  f.api.fail_next("POST", FakeReply::json(200, R"({"id":"n"} x)"));
  auto r = insert_google_task(f.app, f.state, CreateTaskInput{"L 1", "T", {}, {}, {}, {}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "新增 Google 任务失败：响应解析失败：trailing characters at line 1 column 12");

  f.api.fail_next("POST", FakeReply::json(200, R"({"id":"n","id":"m"})"));
  auto m = move_google_task(f.app, f.state, MoveTaskInput{"L 1", "a", {}, {}});
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error(), "移动 Google 任务失败：响应解析失败：duplicate field `id` at line 1 column 14");
}

// As a path segment, "." or ".." would be resolved away by normal URL handling and the request
// would reach a different address. Both the list id and the task id are checked, and the request
// count of 0 shows that this happens before sending.
TEST(TaskWrites, DotIdsAreRefusedBeforeAnyRequest) {
  WritesFixture f;
  const std::string refusal = "：无效的 ID \"..\"，不能是 \".\" 或 \"..\"";
  const std::string dot = "：无效的 ID \".\"，不能是 \".\" 或 \"..\"";
  auto i = insert_google_task(f.app, f.state, CreateTaskInput{"..", "T", {}, {}, {}, {}});
  EXPECT_EQ(i.ok() ? "" : i.error(), "新增 Google 任务失败" + refusal);
  auto p = patch_google_task(f.app, f.state, update("."));
  EXPECT_EQ(p.ok() ? "" : p.error(), "更新 Google 任务失败" + dot);
  auto m = move_google_task(f.app, f.state, MoveTaskInput{"..", "a", {}, {}});
  EXPECT_EQ(m.ok() ? "" : m.error(), "移动 Google 任务失败" + refusal);
  auto d = delete_google_task(f.app, f.state, "L 1", "..");
  EXPECT_EQ(d.ok() ? "" : d.error(), "删除 Google 任务失败" + refusal);
  EXPECT_EQ(f.google.request_count(), 0u);
  EXPECT_TRUE(f.diagnostic_records().empty());
}

TEST(TaskWrites, ErrorDocumentsAndBrokenRepliesKeepTheirStatusAndForm) {
  struct Case {
    FakeReply reply;
    std::string error;
  } cases[] = {
      {ardun::testing::google_error_reply(403), "HTTP 403 Forbidden，" + ardun::testing::google_error_body(403)},
      {ardun::testing::google_error_reply(429),
       "HTTP 429 Too Many Requests，" + ardun::testing::google_error_body(429)},
      {ardun::testing::google_error_reply(500),
       "HTTP 500 Internal Server Error，" + ardun::testing::google_error_body(500)},
  };
  for (auto& c : cases) {
    WritesFixture f;
    f.api.fail_next("DELETE", c.reply);
    auto r = delete_google_task(f.app, f.state, "L 1", "a");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "删除 Google 任务失败：" + c.error);
    // The queued failure is answered in place of the delete, so all three tasks must still be
    // there.
    EXPECT_EQ(f.api.tasks("L 1").size(), 3u) << "nothing deleted";
  }
  WritesFixture f;
  FakeReply cut = FakeReply::json(200, R"({"id":"a","title":"A"})");
  // The reply begins as a 200 and breaks off inside the body. This must be reported as a reading
  // error, not as a parse error on the part that arrived, and no record is written because there
  // is no copy to compare.
  cut.split_at = 4;
  cut.cut_body = true;
  f.api.fail_next("PATCH", cut);
  auto r = patch_google_task(f.app, f.state, update("a"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "更新 Google 任务失败：无法读取 Google 响应：error decoding response body");
  EXPECT_TRUE(f.diagnostic_records().empty());
}
