/*
 * Checks the JSON payloads for creating, updating and moving a task in both directions. The
 * writers must give one exact text, and the readers must turn that text back into an equal input.
 * The readers also accept looser forms, such as missing optional fields, unknown keys and plain
 * arrays. Refused texts are compared by their whole message, so its wording, line and column are
 * fixed here too.
 */
#include "sync_engine/task_changes.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace ardun;

namespace {

// An unexpected success becomes `<ok>`, which shows up as a plain mismatch, and `error()` is not
// called on an ok Result.
template <class T>
std::string error_or_ok(const Result<T>& r) {
  return r.ok() ? "<ok>" : r.error();
}

// Keys stand in alphabetical order and empty fields are written as null. The text is 86 characters
// long, and the failure cases that append to it expect columns 87 and 88, so changing it shifts
// them.
const std::string kOnlyListAndTitle = R"({"due":null,"notes":null,"parent":null,"previous":null,"task_list_id":"L","title":"T"})";

}  // namespace

TEST(TaskChanges, PayloadWritersUseTheStoredForm) {
  EXPECT_EQ(to_json_text(serialize_create_payload({"L", "T", {}, {}, {}, {}})), kOnlyListAndTitle);
  // Notes given as an empty string stay `""`, while the title that was not given becomes null; a
  // reader can tell the two apart.
  EXPECT_EQ(to_json_text(serialize_update_payload({"L", "t", {}, "", {}, "completed"})),
            R"({"due":null,"notes":"","status":"completed","task_id":"t","task_list_id":"L","title":null})");
  EXPECT_EQ(to_json_text(serialize_move_payload({"L", "t", {}, "p"})),
            R"({"parent":null,"previous":"p","task_id":"t","task_list_id":"L"})");
  EXPECT_EQ(to_json_text(serialize_create_payload({"L", "a\"b\n\x01\xE4\xB8\xAD", {}, {}, {}, {}})),
            "{\"due\":null,\"notes\":null,\"parent\":null,\"previous\":null,\"task_list_id\":\"L\","
            "\"title\":\"a\\\"b\\n\\u0001\xE4\xB8\xAD\"}");
}

TEST(TaskChanges, PayloadsRoundTrip) {
  // Mixes quotes, slashes, control characters, and characters of three and four UTF-8 bytes, so
  // that a slip in escaping or decoding breaks the comparison.
  const std::string odd = "q\"\\/\b\f\n\r\t\x01 \xE4\xB8\xAD\xF0\x9F\x98\x80";
  // Covers absent optionals, empty strings and odd text; reading `""` back as absent would fail
  // the second case.
  std::vector<CreateTaskInput> creates = {
      {"L", "T", {}, {}, {}, {}}, {"", "", "", "", "", ""}, {odd, odd, odd, {}, odd, {}}};
  for (const auto& in : creates) {
    auto back = parse_create_task_payload(to_json_text(serialize_create_payload(in)));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, in);
  }
  std::vector<UpdateTaskInput> updates = {{"L", "t", {}, {}, {}, {}}, {"L", "t", "", odd, "2024-01-01", "completed"}};
  for (const auto& in : updates) {
    auto back = parse_update_task_payload(to_json_text(serialize_update_payload(in)));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, in);
  }
  std::vector<MoveTaskInput> moves = {{"L", "t", {}, {}}, {"L", "t", "", odd}};
  for (const auto& in : moves) {
    auto back = parse_move_task_payload(to_json_text(serialize_move_payload(in)));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, in);
  }
}

TEST(TaskChanges, PayloadReadersAcceptWhatTheRulesAllow) {
  auto create = parse_create_task_payload(" \r\n\t" + kOnlyListAndTitle + "\n\n ");
  ASSERT_TRUE(create.ok()) << create.error();
  EXPECT_EQ(*create, (CreateTaskInput{"L", "T", {}, {}, {}, {}}));

  // Only the two ids are needed here; each missing optional field reads as empty.
  auto update = parse_update_task_payload(R"({"task_id":"t","task_list_id":"L"})");
  ASSERT_TRUE(update.ok()) << update.error();
  EXPECT_EQ(*update, (UpdateTaskInput{"L", "t", {}, {}, {}, {}}));

  // The unknown keys `x` and `y` are skipped whole, nested values included, and the fields after
  // them are still found.
  auto skipped = parse_move_task_payload(
      R"({"x":{"a":[1,{"b":null}]},"task_id":"t","y":[[],{}],"task_list_id":"L","parent":"p"})");
  ASSERT_TRUE(skipped.ok()) << skipped.error();
  EXPECT_EQ(*skipped, (MoveTaskInput{"L", "t", "p", {}}));

  // An array is read by position: list, task, title, notes, due, status. Here the nulls leave
  // title and due empty.
  auto array = parse_update_task_payload(R"(["L","t",null,"n",null,"completed"])");
  ASSERT_TRUE(array.ok()) << array.error();
  EXPECT_EQ(*array, (UpdateTaskInput{"L", "t", {}, "n", {}, "completed"}));
}

TEST(TaskChanges, PayloadReaderFailures) {
  // These wrappers turn three different Result types into a string, so one table can hold cases
  // for all readers.
  auto create = [](const std::string& t) { return error_or_ok(parse_create_task_payload(t)); };
  auto update = [](const std::string& t) { return error_or_ok(parse_update_task_payload(t)); };
  auto move = [](const std::string& t) { return error_or_ok(parse_move_task_payload(t)); };
  struct Case {
    std::function<std::string(const std::string&)> read;
    std::string text, message;
  } cases[] = {
      {create, "", "EOF while parsing a value at line 1 column 0"},
      {create, " \n ", "EOF while parsing a value at line 2 column 1"},
      {create, "null", "invalid type: null, expected struct CreateTaskInput at line 1 column 4"},
      {update, "\"x\"", "invalid type: string \"x\", expected struct UpdateTaskInput at line 1 column 3"},
      {move, "12", "invalid type: integer `12`, expected struct MoveTaskInput at line 1 column 2"},
      {create, "x", "expected value at line 1 column 1"},
      {create, kOnlyListAndTitle + "x", "trailing characters at line 1 column 87"},
      {create, kOnlyListAndTitle + " ,", "trailing characters at line 1 column 88"},
      {update, R"({"task_id":"t","task_list_id":"L","task_id":"t"})", "duplicate field `task_id` at line 1 column 43"},
      {update, R"({"title":null,"task_id":"t","title":null,"task_list_id":"L"})",
       "duplicate field `title` at line 1 column 35"},
      {create, "{\"task_list_id\":\"L\",\n \"notes\":null\n}", "missing field `title` at line 3 column 1"},
      {move, R"({"task_id":"t"})", "missing field `task_list_id` at line 1 column 15"},
      {update, R"({"task_list_id":"L","task_id":"t","status":false})",
       "invalid type: boolean `false`, expected a string at line 1 column 48"},
      {create, R"(["L","T",null,null,null])", "invalid length 5, expected struct CreateTaskInput with 6 elements at line 1 column 24"},
      {create, R"(["L","T",null,null,null,null,null])", "trailing characters at line 1 column 29"},
      {create, R"(["L","T",null,null,null,null,])", "trailing comma at line 1 column 30"},
      {move, R"(["L","t",null])", "invalid length 3, expected struct MoveTaskInput with 4 elements at line 1 column 14"},
      {create, R"({"task_list_id":"L","title":"T",})", "trailing comma at line 1 column 33"},
      {create, R"({"task_list_id":"L","title":"T)", "EOF while parsing a string at line 1 column 30"},
      {create, R"({"task_list_id":"L","title":"\x"})", "invalid escape at line 1 column 31"},
      {create, R"({"task_list_id":"L" "title":"T"})", "expected `,` or `}` at line 1 column 21"},
      {create, R"({"task_list_id""L"})", "expected `:` at line 1 column 16"},
  };
  // Prints the input on failure, since several cases differ by a single character.
  for (const auto& c : cases) EXPECT_EQ(c.read(c.text), c.message) << c.text;
}
