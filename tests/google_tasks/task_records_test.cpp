/*
 * Checks the path a Google Tasks reply takes through the program: the reader turns JSON text into
 * item structs, the mapper turns those into records, and the serializer writes the records as
 * JSON. It also checks the due helpers and the comparison that decides whether Google's copy
 * carries what an update asked for. Most cases sit in tables that compare whole output or error
 * texts, so a changed member order, default or error column shows up as a failure. The tests share
 * no state and need neither a network nor an app object.
 */
#include "google_tasks/task_records.hpp"

#include <optional>
#include <string>
#include <vector>

#include "shell/command_records.hpp"

#include <gtest/gtest.h>

using namespace ardun;

// Pins the exact bytes of a record. Title and status are plain texts, so an unset title is written
// as "", while the optional members are written as null and not left out. A member that is added,
// renamed or moved changes this text and so fails here.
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

  // Texts to escape or replace come out as the record's tree writes them.
  t.title = "quote \" tab\t \x01 é";
  // The bytes e4 b8 begin a three-byte UTF-8 character whose last byte is missing, so this text is
  // not valid UTF-8.
  t.notes = "broken \xe4\xb8 end";
  // The expected text comes from the tree writer, not from a literal. This holds the direct
  // serializer and the tree to the same output, whatever replacement is used for the broken bytes.
  EXPECT_EQ(serialize_task_record(t), to_json_text(task_record_json(t)));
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
  // The ids run b, a on purpose: a serializer that sorted would give a, b and fail.
  EXPECT_EQ(serialize_task_list_records({{"b", "B"}, {"a", "A"}}), R"([{"id":"b","title":"B"},{"id":"a","title":"A"}])");
  TaskRecord one;
  one.id = "2";
  TaskRecord two;
  two.id = "1";
  std::string text = serialize_task_records({one, two});
  EXPECT_EQ(text, "[" + serialize_task_record(one) + "," + serialize_task_record(two) + "]");
}

// ---- Google's replies ----

TEST(GoogleTaskReplies, PagesReadWithUnknownMembersSkippedAndNullAsAbsent) {
  // The second entry has its title before its id, so members are matched by name, not by place.
  // The nested selfLink value makes the reader skip a whole unknown subtree and still find
  // nextPageToken after it.
  auto lists = read_task_lists_response(
      R"({"kind":"tasks#taskLists","etag":"\"e\"","items":[{"id":"L1","title":"Inbox","updated":"x",)"
      R"("selfLink":{"deep":[1,{"a":null}]}},{"title":"","id":"L2"}],"nextPageToken":"p2"})");
  ASSERT_TRUE(lists.ok()) << lists.error();
  ASSERT_TRUE(lists->items.has_value());
  EXPECT_EQ(*lists->items, (std::vector<GoogleTaskListItem>{{"L1", "Inbox"}, {"L2", ""}}));
  EXPECT_EQ(lists->nextPageToken, "p2");

  // has_items keeps apart two outcomes that a size check would merge: a missing or null items
  // gives no value, while [] gives an empty list that is present.
  struct Case {
    const char* body;
    bool has_items;
    std::optional<std::string> token;
  };
  // The last row is the positional form of a page: element 0 is items and element 1 is the token,
  // so [null,"n"] reads like an object with items null and token n. Whitespace around the document
  // is accepted.
  for (const Case& c : std::vector<Case>{
           {R"({"kind":"tasks#tasks"})", false, std::nullopt},
           {R"({"items":null,"nextPageToken":"n"})", false, "n"},
           {R"({"items":[],"nextPageToken":null})", true, std::nullopt},
           {" \t\r\n[null,\"n\"]\n", false, "n"},
       }) {
    auto page = read_tasks_response(c.body);
    ASSERT_TRUE(page.ok()) << c.body << ": " << page.error();
    EXPECT_EQ(page->items.has_value(), c.has_items) << c.body;
    EXPECT_EQ(page->nextPageToken, c.token) << c.body;
  }

  // The null title and parent must read as absent, so neither is set in the expected item below.
  // links and hidden are unknown members and leave no trace.
  auto task = read_google_task_item(
      R"({"id":"t1","title":null,"notes":"n","due":" 2024-05-01 ","status":"completed","parent":null,)"
      R"("position":"001","completed":"2024-05-02T08:00:00.000Z","links":[],"hidden":true})");
  ASSERT_TRUE(task.ok()) << task.error();
  GoogleTaskItem want;
  want.id = "t1";
  want.notes = "n";
  want.due = " 2024-05-01 ";  // taken exactly as received
  want.status = "completed";
  want.position = "001";
  want.completed = "2024-05-02T08:00:00.000Z";
  EXPECT_EQ(*task, want);

  // An item may also come as an array, with the id first. It must have all eight elements, nulls
  // included; a two-element one is refused in the next test.
  auto array_form = read_google_task_item(R"(["t2",null,null,null,null,null,null,null])");
  ASSERT_TRUE(array_form.ok()) << array_form.error();
  EXPECT_EQ(array_form->id, "t2");
}

TEST(GoogleTaskReplies, WrongRepliesFailWithTheReaderMessageAndPosition) {
  struct Case {
    const char* body;
    const char* message;
  };
  // The column counts bytes up to where the reader stopped. In the title-only row, the text before
  // the item is 10 characters and the item 13, so the missing id is reported at 23, the item's
  // closing brace. A wrong scalar is reported at its last character, a wrong container at its
  // opening bracket, and a duplicate at the end of the second key: 31 characters plus the 4 of
  // "id" give 35.
  const std::vector<Case> task_pages = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"items":[{"title":"a"}]})", "missing field `id` at line 1 column 23"},
      {R"({"items":[{"id":"a"},{"id":"b","id":"c"}]})", "duplicate field `id` at line 1 column 35"},
      {R"({"items":[{"id":"a","title":5}]})", "invalid type: integer `5`, expected a string at line 1 column 29"},
      {R"({"items":{"id":"a"}})", "invalid type: map, expected a sequence at line 1 column 10"},
      {R"({"items":["a"]})", "invalid type: string \"a\", expected struct GoogleTaskItem at line 1 column 13"},
      {R"({"nextPageToken":7})", "invalid type: integer `7`, expected a string at line 1 column 18"},
      {"[]", "invalid length 0, expected struct TasksResponse with 2 elements at line 1 column 2"},
      {R"([null,null,1])", "trailing characters at line 1 column 11"},
      {R"({"items":[["a",null]]})", "invalid length 2, expected struct GoogleTaskItem with 8 elements at line 1 column 20"},
      {"\"page\"", "invalid type: string \"page\", expected struct TasksResponse at line 1 column 6"},
      {"{}\n{}", "trailing characters at line 2 column 1"},
  };
  for (const Case& c : task_pages) {
    auto r = read_tasks_response(c.body);
    ASSERT_FALSE(r.ok()) << c.body;
    EXPECT_EQ(r.error(), c.message) << c.body;
  }
  // A list entry needs both id and title, and a null title is refused, whereas a task without a
  // title is accepted. With both missing, id is the one reported. A positional page needs both
  // elements even when they are null, so [null] fails with length 1.
  const std::vector<Case> list_pages = {
      {R"({"items":[{"id":"L1"}]})", "missing field `title` at line 1 column 21"},
      {R"({"items":[{"title":"x"}]})", "missing field `id` at line 1 column 23"},
      {R"({"items":[{}]})", "missing field `id` at line 1 column 12"},
      {R"({"items":[{"id":"L1","title":null}]})", "invalid type: null, expected a string at line 1 column 33"},
      {"[[]]", "invalid length 1, expected struct TaskListsResponse with 2 elements at line 1 column 4"},
      {"[[[]]]", "invalid length 0, expected struct GoogleTaskListItem with 2 elements at line 1 column 4"},
      {"[null]", "invalid length 1, expected struct TaskListsResponse with 2 elements at line 1 column 6"},
      {"5", "invalid type: integer `5`, expected struct TaskListsResponse at line 1 column 1"},
  };
  for (const Case& c : list_pages) {
    auto r = read_task_lists_response(c.body);
    ASSERT_FALSE(r.ok()) << c.body;
    EXPECT_EQ(r.error(), c.message) << c.body;
  }
  auto item = read_google_task_item("{\"id\":\"t\"} x");
  ASSERT_FALSE(item.ok());
  EXPECT_EQ(item.error(), "trailing characters at line 1 column 12");
  auto not_item = read_google_task_item("true");
  ASSERT_FALSE(not_item.ok());
  EXPECT_EQ(not_item.error(), "invalid type: boolean `true`, expected struct GoogleTaskItem at line 1 column 4");
}

// The outer object counts as one level. With 126 arrays inside it the depth is 127 and passes;
// with 127 arrays it is 128 and fails. The deep value sits under the unknown member x, so the
// limit also holds for values that are skipped.
TEST(GoogleTaskReplies, NestingBeyondTheLimitFails) {
  std::string ok_depth = R"({"id":"t","x":)" + std::string(126, '[') + std::string(126, ']') + "}";
  EXPECT_TRUE(read_google_task_item(ok_depth).ok());
  std::string too_deep = R"({"id":"t","x":)" + std::string(127, '[') + std::string(127, ']') + "}";
  auto r = read_google_task_item(too_deep);
  ASSERT_FALSE(r.ok());
  // rfind with start 0 can match only at the beginning, so this is a prefix test that leaves the
  // column open.
  EXPECT_EQ(r.error().rfind("recursion limit exceeded at line 1 column ", 0), 0u) << r.error();
}

TEST(GoogleTaskReplies, MappingToTaskRecords) {
  struct Case {
    const char* body;
    const char* json;
  };
  // A missing title maps to "" and a missing status to needsAction. completed is true only for the
  // exact status "completed": t3 has "Completed", which is kept as text but leaves the flag false.
  // Empty notes stay "" and do not turn into null.
  const std::vector<Case> cases = {
      {R"({"id":"t1"})",
       R"({"id":"t1","task_list_id":"L1","title":"","notes":null,"due":null,"status":"needsAction","parent":null,)"
       R"("position":null,"completed":false,"completed_at":null})"},
      {R"({"id":"t2","status":"completed","completed":"2024-05-02T08:00:00.000Z","title":"买菜"})",
       R"({"id":"t2","task_list_id":"L1","title":"买菜","notes":null,"due":null,"status":"completed","parent":null,)"
       R"("position":null,"completed":true,"completed_at":"2024-05-02T08:00:00.000Z"})"},
      {R"({"id":"t3","status":"Completed"})",
       R"({"id":"t3","task_list_id":"L1","title":"","notes":null,"due":null,"status":"Completed","parent":null,)"
       R"("position":null,"completed":false,"completed_at":null})"},
      // completed and completed_at are independent of each other.
      {R"({"id":"t4","status":"needsAction","completed":"c","due":"d","parent":"p","position":"9","notes":""})",
       R"({"id":"t4","task_list_id":"L1","title":"","notes":"","due":"d","status":"needsAction","parent":"p",)"
       R"("position":"9","completed":false,"completed_at":"c"})"},
      {R"({"id":"t5","title":"a\nb\"c"})",
       R"({"id":"t5","task_list_id":"L1","title":"a\nb\"c","notes":null,"due":null,"status":"needsAction",)"
       R"("parent":null,"position":null,"completed":false,"completed_at":null})"},
  };
  for (const Case& c : cases) {
    auto item = read_google_task_item(c.body);
    ASSERT_TRUE(item.ok()) << c.body << ": " << item.error();
    EXPECT_EQ(serialize_task_record(map_google_task_item(*item, "L1")), c.json) << c.body;
  }
  // The list asked for wins over anything in the reply.
  auto with_list = read_google_task_item(R"({"id":"t","task_list_id":"other","taskList":"other"})");
  ASSERT_TRUE(with_list.ok());
  EXPECT_EQ(map_google_task_item(*with_list, "asked").task_list_id, "asked");
  EXPECT_EQ(map_google_task_list_item({"L9", "Work"}), (TaskListRecord{"L9", "Work"}));
}

// ---- due texts and confirmation ----

TEST(TaskDue, Normalisation) {
  struct Case {
    std::optional<std::string> in;
    std::optional<std::string> out;
  };
  // The text is trimmed first, including Unicode spaces such as U+3000 and U+00A0, and a blank
  // result becomes no value. A text with a capital T is then kept as a date-time; any other gets
  // the midnight suffix. The test is for that letter and not for a valid date, so "tomorrow" and a
  // lower-case t get the suffix too.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {" \t\n", std::nullopt},
      {"\u3000\u00a0", std::nullopt},
      {"2024-05-01", "2024-05-01T00:00:00.000Z"},
      {"  2024-05-01 \n", "2024-05-01T00:00:00.000Z"},
      {"2024-05-01T09:30:00Z", "2024-05-01T09:30:00Z"},
      {" 2024-05-01T09:30:00Z ", "2024-05-01T09:30:00Z"},
      {"2024-05-01t09:30", "2024-05-01t09:30T00:00:00.000Z"},
      {"tomorrow", "tomorrowT00:00:00.000Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_task_due(c.in), c.out) << c.in.value_or("<none>");
}

// The prefix is the first ten bytes, the length of a YYYY-MM-DD date. Shorter texts come back
// whole.
TEST(TaskDue, ComparisonPrefix) {
  EXPECT_EQ(due_comparison_prefix(""), "");
  EXPECT_EQ(due_comparison_prefix("2024-05"), "2024-05");
  EXPECT_EQ(due_comparison_prefix("2024-05-01"), "2024-05-01");
  EXPECT_EQ(due_comparison_prefix("2024-05-01T00:00:00.000Z"), "2024-05-01");
  // "日" takes bytes 9 to 11: cutting after 10 would split it, so the text stays whole.
  EXPECT_EQ(due_comparison_prefix("2024-05-0日x"), "2024-05-0日x");
  // A character that ends exactly at byte 10 is kept.
  EXPECT_EQ(due_comparison_prefix("2024-05日x"), "2024-05日");
}

TEST(RemoteTaskMatchesUpdate, ComparesOnlyTheFieldsTheUpdateCarries) {
  TaskRecord remote;
  remote.id = "t1";
  remote.task_list_id = "L1";
  remote.title = "Buy milk";
  remote.status = "needsAction";
  remote.due = "2024-05-01T00:00:00.000Z";

  // A copy that differs from remote only in having no due, for the rows that compare against an
  // unset one.
  TaskRecord bare = remote;
  bare.due.reset();

  // Builds an update whose list and task ids differ from the remote task's. Rows that still expect
  // a match therefore prove that this comparison ignores the ids.
  auto update = [](auto fill) {
    UpdateTaskInput u;
    u.task_list_id = "other-list";
    u.task_id = "other-task";
    fill(u);
    return u;
  };
  struct Case {
    const char* name;
    const TaskRecord* remote;
    UpdateTaskInput input;
    bool matches;
  };
  // Title and status must be equal byte for byte, so a trailing space or a different case is a
  // mismatch. Empty notes equal absent notes. Dues are compared by day: 2024-05-01T09:30:00Z and
  // the stored midnight share their first ten bytes and match.
  const std::vector<Case> cases = {
      {"nothing carried", &remote, update([](UpdateTaskInput&) {}), true},
      {"same title", &remote, update([](UpdateTaskInput& u) { u.title = "Buy milk"; }), true},
      {"other title", &remote, update([](UpdateTaskInput& u) { u.title = "Buy milk "; }), false},
      {"empty notes vs none", &remote, update([](UpdateTaskInput& u) { u.notes = ""; }), true},
      {"notes vs none", &remote, update([](UpdateTaskInput& u) { u.notes = "x"; }), false},
      {"date vs date-time", &remote, update([](UpdateTaskInput& u) { u.due = "2024-05-01"; }), true},
      {"other day", &remote, update([](UpdateTaskInput& u) { u.due = "2024-05-02"; }), false},
      {"full date-time", &remote, update([](UpdateTaskInput& u) { u.due = "2024-05-01T09:30:00Z"; }), true},
      // The due is compared as sent: trimmed, and a blank due is a cleared one.
      {"padded date", &remote, update([](UpdateTaskInput& u) { u.due = " 2024-05-01 "; }), true},
      {"cleared vs none", &bare, update([](UpdateTaskInput& u) { u.due = ""; }), true},
      {"blank vs none", &bare, update([](UpdateTaskInput& u) { u.due = "  "; }), true},
      {"cleared vs set", &remote, update([](UpdateTaskInput& u) { u.due = ""; }), false},
      {"date vs none", &bare, update([](UpdateTaskInput& u) { u.due = "2024-05-01"; }), false},
      {"same status", &remote, update([](UpdateTaskInput& u) { u.status = "needsAction"; }), true},
      {"status case", &remote, update([](UpdateTaskInput& u) { u.status = "needsaction"; }), false},
      {"one field off", &remote, update([](UpdateTaskInput& u) {
         // Title and due agree with the remote task and only the status differs, so one mismatch
         // must outweigh the matches.
         u.title = "Buy milk";
         u.due = "2024-05-01";
         u.status = "completed";
       }),
       false},
  };
  for (const Case& c : cases) EXPECT_EQ(remote_task_matches_update(*c.remote, c.input), c.matches) << c.name;
}
