#include "google_tasks/task_reads.hpp"

#include <gtest/gtest.h>

#include "google_tasks/account_state.hpp"
#include "google_tasks/tasks_api_fixture.hpp"

using namespace ardun;
using ardun::testing::FakeTask;
using ardun::testing::TasksApiFixture;

namespace {

std::vector<std::string> targets(const ardun::testing::FakeGoogle& google) {
  std::vector<std::string> out;
  for (const auto& r : google.requests()) out.push_back(r.method + " " + r.target);
  return out;
}

}  // namespace

TEST(TaskListReads, ReadsEveryListAcrossPagesInGoogleOrder) {
  TasksApiFixture f;
  f.api.set_page_size(2, 3);
  for (int i = 1; i <= 5; ++i) f.api.add_list("L" + std::to_string(i), "List \"" + std::to_string(i) + "\"");
  auto r = list_google_task_lists(f.app, f.state);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ((*r)[i], (TaskListRecord{"L" + std::to_string(i + 1), "List \"" + std::to_string(i + 1) + "\""}));
  const std::string first = "GET /tasks/v1/users/@me/lists?maxResults=1000";
  EXPECT_EQ(targets(f.google), (std::vector<std::string>{first, first + "&pageToken=o2", first + "&pageToken=o4"}));
  for (const auto& req : f.google.requests()) {
    EXPECT_EQ(req.header("authorization"), "Bearer fake-tasks-token");
    EXPECT_TRUE(req.body.empty());
  }
}

TEST(TaskListReads, AnAccountWithoutListsIsOneRequestAndAnEmptyList) {
  TasksApiFixture f;
  auto r = list_google_task_lists(f.app, f.state);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->empty());
  EXPECT_EQ(serialize_task_list_records(*r), "[]");
  EXPECT_EQ(f.google.request_count(), 1u);
}

TEST(TaskReads, ReadsEveryTaskOfAListWithCompletedAndHiddenOnes) {
  TasksApiFixture f;
  f.api.set_page_size(2, 100);
  f.api.add_list("a b", "Inbox");
  for (int i = 0; i < 250; ++i) {
    FakeTask t = ardun::testing::fake_task("t" + std::to_string(i), "Task " + std::to_string(i));
    if (i % 7 == 0) {
      t.status = "completed";
      t.completed = "2024-05-02T08:00:00.000Z";
      t.hidden = i % 14 == 0;
    }
    f.api.add_task("a b", t);
  }
  auto r = list_google_tasks(f.app, f.state, "a b");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 250u);
  for (int i = 0; i < 250; ++i) {
    const TaskRecord& t = (*r)[i];
    EXPECT_EQ(t.id, "t" + std::to_string(i));
    EXPECT_EQ(t.task_list_id, "a b");
    EXPECT_EQ(t.completed, i % 7 == 0);
    EXPECT_EQ(t.completed_at.has_value(), i % 7 == 0);
  }
  const std::string first = "GET /tasks/v1/lists/a+b/tasks?showCompleted=true&showHidden=true&maxResults=100";
  EXPECT_EQ(targets(f.google),
            (std::vector<std::string>{first, first + "&pageToken=o100", first + "&pageToken=o200"}));
}

TEST(TaskReads, TheAskedListIdIsUsedAsGivenOrRefused) {
  TasksApiFixture f;
  auto empty = list_google_tasks(f.app, f.state, "");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "获取 Google 任务失败：HTTP 404 Not Found，" + ardun::testing::google_error_body(404));
  ASSERT_EQ(f.google.request_count(), 1u);
  EXPECT_EQ(f.google.requests()[0].path, "/tasks/v1/lists//tasks");

  for (std::string dots : {".", ".."}) {
    f.google.clear_requests();
    auto r = list_google_tasks(f.app, f.state, dots);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "获取 Google 任务失败：无效的 ID \"" + dots + "\"，不能是 \".\" 或 \"..\"");
    EXPECT_EQ(f.google.request_count(), 0u);
  }
}

TEST(TaskReads, ABadTaskFailsTheWholePage) {
  TasksApiFixture f;
  f.api.add_list("L1", "Inbox");
  f.api.fail_next("GET", ardun::testing::FakeReply::json(200, R"({"items":[{"id":"a"},{"title":"no id"}]})"));
  auto r = list_google_tasks(f.app, f.state, "L1");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "获取 Google 任务失败：响应解析失败：missing field `id` at line 1 column 38");
}

TEST(TaskReads, WithoutATokenTheTasksApiIsNotAsked) {
  TasksApiFixture f;
  ASSERT_TRUE(invalidate_cached_access_token(f.state).ok());
  f.api.add_list("L1", "Inbox");
  EXPECT_FALSE(list_google_task_lists(f.app, f.state).ok());
  EXPECT_FALSE(list_google_tasks(f.app, f.state, "L1").ok());
  for (const auto& req : f.google.requests()) EXPECT_FALSE(req.path.starts_with("/tasks/v1")) << req.target;
}
