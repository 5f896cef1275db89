#include "google_tasks/task_records.hpp"

#include <gtest/gtest.h>

using namespace ardun;

TEST(TaskRecords, EveryMemberIsWrittenInDeclaredOrderWithNullForAbsent) {
  TaskRecord t;
  t.id = "t1";
  t.task_list_id = "L1";
  t.status = "needsAction";
  EXPECT_EQ(serialize_task_record(t),
            R"({"id":"t1","task_list_id":"L1","title":"","notes":null,"due":null,"status":"needsAction",)"
            R"("parent":null,"position":null,"completed":false,"completed_at":null})");

  t.title = "z";
  t.notes = "n";
  t.due = "2024-05-02T00:00:00.000Z";
  t.status = "completed";
  t.parent = "p";
  t.position = "00000000000000000001";
  t.completed = true;
  t.completed_at = "2024-05-02T08:00:00.000Z";
  EXPECT_EQ(serialize_task_record(t),
            R"({"id":"t1","task_list_id":"L1","title":"z","notes":"n","due":"2024-05-02T00:00:00.000Z",)"
            R"("status":"completed","parent":"p","position":"00000000000000000001","completed":true,)"
            R"("completed_at":"2024-05-02T08:00:00.000Z"})");
}

TEST(TaskRecords, TextsUseStandardEscapesAndKeepNonAsciiAsIs) {
  TaskListRecord l{"L\"1", "line\nbreak \\ \t\x01\x1f\x7f 买菜"};
  EXPECT_EQ(serialize_task_list_record(l),
            "{\"id\":\"L\\\"1\",\"title\":\"line\\nbreak \\\\ \\t\\u0001\\u001f\x7f 买菜\"}");
  TaskListRecord ctl{"c", "\b\f\r"};
  EXPECT_EQ(serialize_task_list_record(ctl), R"({"id":"c","title":"\b\f\r"})");
}

TEST(TaskRecords, ListsKeepTheirOrder) {
  EXPECT_EQ(serialize_task_records({}), "[]");
  EXPECT_EQ(serialize_task_list_records({}), "[]");
  EXPECT_EQ(serialize_task_list_records({{"b", "B"}, {"a", "A"}}), R"([{"id":"b","title":"B"},{"id":"a","title":"A"}])");
  TaskRecord one;
  one.id = "2";
  TaskRecord two;
  two.id = "1";
  std::string text = serialize_task_records({one, two});
  EXPECT_EQ(text, "[" + serialize_task_record(one) + "," + serialize_task_record(two) + "]");
}
