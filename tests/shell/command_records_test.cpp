/*
 * Checks how the JSON arguments of a command become typed records, and the exact message when they
 * do not. The helpers build an invocation from a command name and argument text and reduce a
 * result to a string, so that tables can run many inputs through different readers. Records may
 * arrive as objects or as arrays in field order. The readers differ on purpose in how they treat
 * unknown members, null and short arrays, and the expected texts pin those differences down.
 */
#include "shell/command_records.hpp"

#include <gtest/gtest.h>

using namespace ardun;
using commands::Invocation;

namespace {

// The text must be valid JSON, since Json::parse throws on anything else. The top level need not
// be an object: some rows pass an array to show that it is treated as having no keys.
Invocation invocation(const std::string& command, const std::string& args) {
  Invocation inv;
  inv.name = command;
  inv.args = Json::parse(args);
  return inv;
}

// Turns results of different record types into one string type, so that a single table can hold
// all readers. A reader that wrongly succeeds gives "<ok>", which matches no expected message and
// so fails its row with a clear text.
template <class T>
std::string error_or_ok(const Result<T>& r) {
  return r.ok() ? "<ok>" : r.error();
}

}  // namespace

// Optional fields treat null and a missing key alike, but an empty string is kept as a value. Text
// is not trimmed, so " T " stays as it is. Unknown members are ignored, and "taskListId" is one of
// them: it neither replaces nor disturbs "task_list_id".
TEST(CommandRecords, CreateTaskInputFromArguments) {
  struct Case {
    std::string args;
    // Written in the record's field order: list, title, notes, due, parent, previous. The array
    // form of the input uses the same order, while the object form may list its keys in any order,
    // as the row that starts with "previous" shows.
    CreateTaskInput want;
  } cases[] = {
      {R"({"input":{"task_list_id":"L","title":""}})", {"L", "", {}, {}, {}, {}}},
      {R"({"input":{"task_list_id":"L","title":"T","notes":null}})", {"L", "T", {}, {}, {}, {}}},
      {R"({"input":{"task_list_id":"L","title":"T","notes":""}})", {"L", "T", "", {}, {}, {}}},
      {R"({"input":{"previous":"p","parent":"q","due":"2024-05-01","notes":"n","title":" T ","task_list_id":"L",
           "taskListId":"other","extra":{"nested":[1,2]}}})",
       {"L", " T ", "n", "2024-05-01", "q", "p"}},
      {R"({"input":["L","T",null,null,null,null]})", {"L", "T", {}, {}, {}, {}}},
      {R"({"input":["L","T","n","d","p","v"]})", {"L", "T", "n", "d", "p", "v"}},
  };
  for (const auto& c : cases) {
    auto r = deserialize_create_task_input(invocation("sync_create_task", c.args));
    ASSERT_TRUE(r.ok()) << c.args << ": " << r.error();
    EXPECT_EQ(*r, c.want) << c.args;
  }
}

// Compares whole messages, so any change of wording, quoting or check order shows up here. A
// missing argument names the command and the key; a bad one adds a prefix before the reason.
TEST(CommandRecords, ArgumentFailuresNameKeyAndCommand) {
  struct Case {
    // The command name is part of the expected text and is taken from the invocation, so the same
    // reader gives a different prefix under another command.
    std::string command, args;
    // Takes the invocation and gives back the error text. The lambdas below hide the different
    // record types behind this one signature.
    std::function<std::string(const Invocation&)> read;
    std::string message;
  };
  auto create = [](const Invocation& i) { return error_or_ok(deserialize_create_task_input(i)); };
  auto update = [](const Invocation& i) { return error_or_ok(deserialize_update_task_input(i)); };
  auto move = [](const Invocation& i) { return error_or_ok(deserialize_move_task_input(i)); };
  // The required form: a missing key and a null are both errors, with different messages.
  auto expectation = [](const Invocation& i) { return error_or_ok(read_account_expectation_argument(i)); };
  // The optional form accepts a missing key or a null, but once a value is given it is as strict
  // as the required one, unknown fields included.
  auto optional_expectation = [](const Invocation& i) { return error_or_ok(read_optional_account_expectation(i)); };
  // Reads the same two fields but ignores unknown ones. This is why the row with both an "x"
  // member and a generation of -1 complains about the -1, where the strict reader would name the
  // unknown field.
  auto google = [](const Invocation& i) { return error_or_ok(deserialize_google_account_expectation(i)); };
  auto analytics = [](const Invocation& i) { return error_or_ok(deserialize_mutation_options(i)); };
  const std::string pre = "invalid args `input` for command `sync_create_task`: ";
  const std::string ctx = "invalid args `expectedContext` for command `sync_create_task`: ";
  const std::string gctx = "invalid args `expectedContext` for command `google_create_task`: ";
  const std::string an = "invalid args `analytics` for command `sync_update_task`: ";
  // The rows also fix which fault is reported first. An empty object names the first required
  // field. An array that is too short reports its length, one that is too long reports trailing
  // characters. For u64, -1 is an invalid value, but 1e3 is an invalid type because it is read as
  // floating point, and so is 18446744073709551616, one more than the largest u64. A JSON string
  // such as "5" is never converted.
  std::vector<Case> cases = {
      {"sync_create_task", R"({})", create, "command sync_create_task missing required key input"},
      {"sync_create_task", R"([])", create, "command sync_create_task missing required key input"},
      {"sync_create_task", R"({"Input":{}})", create, "command sync_create_task missing required key input"},
      {"sync_create_task", R"({"input":null})", create, pre + "invalid type: null, expected struct CreateTaskInput"},
      {"sync_create_task", R"({"input":"x"})", create, pre + "invalid type: string \"x\", expected struct CreateTaskInput"},
      {"sync_create_task", R"({"input":7})", create, pre + "invalid type: integer `7`, expected struct CreateTaskInput"},
      {"sync_create_task", R"({"input":{"taskListId":"L","title":"T"}})", create, pre + "missing field `task_list_id`"},
      {"sync_create_task", R"({"input":{}})", create, pre + "missing field `task_list_id`"},
      {"sync_create_task", R"({"input":{"task_list_id":"L"}})", create, pre + "missing field `title`"},
      {"sync_create_task", R"({"input":{"task_list_id":"L","title":null}})", create,
       pre + "invalid type: null, expected a string"},
      {"sync_create_task", R"({"input":{"task_list_id":"L","title":"T","due":5}})", create,
       pre + "invalid type: integer `5`, expected a string"},
      {"sync_create_task", R"({"input":["L","T",null,null,null]})", create,
       pre + "invalid length 5, expected struct CreateTaskInput with 6 elements"},
      {"sync_create_task", R"({"input":["L","T",null,null,null,null,null]})", create, pre + "trailing characters"},
      {"sync_update_task", R"({"input":{"task_list_id":"L"}})", update,
       "invalid args `input` for command `sync_update_task`: missing field `task_id`"},
      {"sync_update_task", R"({"input":["L","t",null,null,null]})", update,
       "invalid args `input` for command `sync_update_task`: invalid length 5, expected struct UpdateTaskInput with 6 elements"},
      {"google_move_task", R"({"input":["L","t",null]})", move,
       "invalid args `input` for command `google_move_task`: invalid length 3, expected struct MoveTaskInput with 4 elements"},
      {"google_move_task", R"({"input":true})", move,
       "invalid args `input` for command `google_move_task`: invalid type: boolean `true`, expected struct MoveTaskInput"},
      // Account expectations.
      {"sync_create_task", R"({})", expectation, "command sync_create_task missing required key expectedContext"},
      {"sync_create_task", R"({"expectedContext":null})", expectation,
       ctx + "invalid type: null, expected struct AccountExpectation"},
      {"sync_create_task", R"({"expectedContext":{"google_data_sub":"s","account_generation":1,"extra":0}})",
       expectation, ctx + "unknown field `extra`, expected `google_data_sub` or `account_generation`"},
      {"sync_create_task", R"({"expectedContext":{"google_data_sub":"s","account_generation":1,"zz":null}})",
       expectation, ctx + "unknown field `zz`, expected `google_data_sub` or `account_generation`"},
      {"sync_create_task", R"({"expectedContext":{"account_generation":1}})", expectation,
       ctx + "missing field `google_data_sub`"},
      {"sync_create_task", R"({"expectedContext":{}})", expectation, ctx + "missing field `google_data_sub`"},
      {"sync_create_task", R"({"expectedContext":{"google_data_sub":"s"}})", expectation,
       ctx + "missing field `account_generation`"},
      {"sync_create_task", R"({"expectedContext":{"google_data_sub":"s","account_generation":"5"}})", expectation,
       ctx + "invalid type: string \"5\", expected u64"},
      {"sync_create_task", R"({"expectedContext":{"google_data_sub":"s","account_generation":1.5}})", expectation,
       ctx + "invalid type: floating point `1.5`, expected u64"},
      {"sync_create_task", R"({"expectedContext":{"google_data_sub":"s","account_generation":1e3}})", expectation,
       ctx + "invalid type: floating point `1000.0`, expected u64"},
      {"sync_create_task", R"({"expectedContext":{"google_data_sub":"s","account_generation":18446744073709551616}})",
       expectation, ctx + "invalid type: floating point `18446744073709551616.0`, expected u64"},
      {"sync_create_task", R"({"expectedContext":{"google_data_sub":"s","account_generation":-1}})", expectation,
       ctx + "invalid value: integer `-1`, expected u64"},
      {"sync_create_task", R"({"expectedContext":{"google_data_sub":"s","account_generation":null}})", expectation,
       ctx + "invalid type: null, expected u64"},
      {"sync_create_task", R"({"expectedContext":["s"]})", expectation,
       ctx + "invalid length 1, expected struct AccountExpectation with 2 elements"},
      {"sync_create_task", R"({"expectedContext":["s",1,2]})", expectation, ctx + "trailing characters"},
      {"sync_google_now", R"({"expectedContext":"s"})", optional_expectation,
       "invalid args `expectedContext` for command `sync_google_now`: invalid type: string \"s\", expected struct "
       "AccountExpectation"},
      {"sync_google_now", R"({"expectedContext":{"google_data_sub":"s","account_generation":0,"x":1}})",
       optional_expectation,
       "invalid args `expectedContext` for command `sync_google_now`: unknown field `x`, expected `google_data_sub` or "
       "`account_generation`"},
      {"google_create_task", R"({})", google, "command google_create_task missing required key expectedContext"},
      {"google_create_task", R"({"expectedContext":null})", google,
       gctx + "invalid type: null, expected struct GoogleAccountExpectation"},
      {"google_create_task", R"({"expectedContext":{"google_data_sub":"s","account_generation":-1,"x":1}})", google,
       gctx + "invalid value: integer `-1`, expected u64"},
      {"google_create_task", R"({"expectedContext":[]})", google,
       gctx + "invalid length 0, expected struct GoogleAccountExpectation with 2 elements"},
      // Analytics options.
      {"sync_update_task", R"({"analytics":{"suppress":null}})", analytics, an + "invalid type: null, expected a boolean"},
      {"sync_update_task", R"({"analytics":{"suppress":"true"}})", analytics,
       an + "invalid type: string \"true\", expected a boolean"},
      {"sync_update_task", R"({"analytics":{"entry_point":"list","surface":"main"}})", analytics,
       an + "unknown field `surface`, expected `entry_point` or `suppress`"},
      {"sync_update_task", R"({"analytics":{"entryPoint":"list"}})", analytics,
       an + "unknown field `entryPoint`, expected `entry_point` or `suppress`"},
      {"sync_update_task", R"({"analytics":{"entry_point":3}})", analytics,
       an + "invalid type: integer `3`, expected a string"},
      {"sync_update_task", R"({"analytics":["e",true,1]})", analytics, an + "trailing characters"},
      {"sync_update_task", R"({"analytics":false})", analytics,
       an + "invalid type: boolean `false`, expected struct MutationOptions"},
  };
  // The command and its arguments are added to a failure, since the rows have no names of their
  // own.
  for (const auto& c : cases) EXPECT_EQ(c.read(invocation(c.command, c.args)), c.message) << c.command << " " << c.args;
}

// The limits of what is accepted: an empty account id and generation 0 are valid values, not signs
// of absence, and 18446744073709551615 must arrive exactly, without passing through floating
// point.
TEST(CommandRecords, AccountExpectationsReadAtTheEdges) {
  auto read = [](const std::string& args) { return read_account_expectation_argument(invocation("sync_purge_archived_tasks", args)); };
  auto zero = read(R"({"expectedContext":{"account_generation":0,"google_data_sub":""}})");
  ASSERT_TRUE(zero.ok()) << zero.error();
  EXPECT_EQ(*zero, (AccountExpectation{"", 0}));
  auto top = read(R"({"expectedContext":{"google_data_sub":"s","account_generation":18446744073709551615}})");
  ASSERT_TRUE(top.ok()) << top.error();
  EXPECT_EQ(top->account_generation, UINT64_MAX);
  // The array form is id first, then generation, and needs exactly two elements.
  auto array = read(R"({"expectedContext":["s",3]})");
  ASSERT_TRUE(array.ok()) << array.error();
  EXPECT_EQ(*array, (AccountExpectation{"s", 3}));

  // The direct Google commands ignore members they do not know.
  auto google = deserialize_google_account_expectation(
      invocation("google_create_task", R"({"expectedContext":{"google_data_sub":"s","account_generation":2,"x":{}}})"));
  ASSERT_TRUE(google.ok()) << google.error();
  EXPECT_EQ(*google, (GoogleAccountExpectation{"s", 2}));

  // The optional form: left out or null runs without one.
  for (const char* args : {R"({})", R"({"expectedContext":null})", R"([])"}) {
    auto none = read_optional_account_expectation(invocation("sync_google_now", args));
    ASSERT_TRUE(none.ok()) << args << ": " << none.error();
    EXPECT_FALSE(none->has_value()) << args;
  }
  auto some = read_optional_account_expectation(
      invocation("sync_set_app_setting", R"({"expectedContext":{"google_data_sub":"s","account_generation":9}})"));
  ASSERT_TRUE(some.ok()) << some.error();
  // Two steps are unwrapped: the result, then the optional inside it. The check on the result
  // above does not prove that the optional is filled.
  EXPECT_EQ(**some, (AccountExpectation{"s", 9}));

  // A bare JSON value, unwrapped message.
  EXPECT_EQ(deserialize_account_expectation(Json::parse(R"({"google_data_sub":"s"})")).error(),
            "missing field `account_generation`");
}

// Missing and null mean that no options were given, while an empty object or array means options
// with default values. Callers can tell the two apart by whether the optional is filled.
TEST(CommandRecords, MutationOptionsAbsentNullEmptyAndArray) {
  auto read = [](const std::string& args) { return deserialize_mutation_options(invocation("sync_delete_task", args)); };
  for (const char* args : {R"({})", R"({"analytics":null})"}) {
    auto r = read(args);
    ASSERT_TRUE(r.ok()) << args << ": " << r.error();
    EXPECT_FALSE(r->has_value()) << args;
  }
  struct Case {
    std::string args;
    // The entry point comes first, then the suppress flag, which is false by default. Unlike the
    // task and account records, this one accepts a short array: ["quick_add"] leaves suppress at
    // false, and [null,true] leaves the entry point empty. An empty string is kept and is not the
    // same as null.
    MutationOptions want;
  } cases[] = {
      {R"({"analytics":{}})", {}},
      {R"({"analytics":{"entry_point":null}})", {}},
      {R"({"analytics":{"entry_point":"","suppress":true}})", {"", true}},
      {R"({"analytics":[]})", {}},
      {R"({"analytics":["quick_add"]})", {"quick_add", false}},
      {R"({"analytics":[null,true]})", {{}, true}},
  };
  for (const auto& c : cases) {
    auto r = read(c.args);
    ASSERT_TRUE(r.ok()) << c.args << ": " << r.error();
    ASSERT_TRUE(r->has_value()) << c.args;
    EXPECT_EQ(**r, c.want) << c.args;
  }
}

// Uses the shared argument reader directly, with a reader for the value passed in. This is the
// path for arguments that are plain values or lists and have no record type.
TEST(CommandRecords, GenericArgumentReader) {
  auto inv = invocation("google_calendar_events", R"({"calendarIds":["a","b"],"bad":["a",1]})");
  auto ids = commands::read_optional_command_argument(inv, "calendarIds", json::array_of(json::text));
  ASSERT_TRUE(ids.ok()) << ids.error();
  EXPECT_EQ(**ids, (std::vector<std::string>{"a", "b"}));
  // The key is absent from the invocation, so the result is a success that holds an empty
  // optional; the value reader has nothing to read.
  auto missing = commands::read_optional_command_argument(inv, "other", json::array_of(json::text));
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->has_value());
  // The second element is the fault, but the message names only the argument and the wrong type,
  // not the position in the list.
  EXPECT_EQ(commands::read_optional_command_argument(inv, "bad", json::array_of(json::text)).error(),
            "invalid args `bad` for command `google_calendar_events`: invalid type: integer `1`, expected a string");
  // The required reader turns the same absence into an error, before the type of the value plays
  // any part.
  EXPECT_EQ(commands::read_command_argument(inv, "x", json::u64).error(),
            "command google_calendar_events missing required key x");
}
