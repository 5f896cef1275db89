/*
 * Checks the path Google Calendar data takes from reply text to output JSON, and the reading of
 * the arguments of an event update command. Reply text goes through the readers, which give either
 * a record or an error message. List entries then become calendar summaries and events become
 * mapped events, and both are compared as exact JSON text, so key order and explicit nulls matter.
 * The mapping tests build their input with the same readers instead of filling in records by hand,
 * so a reader failure shows up there too. The tests share no state and can run in any order.
 */
#include "google_tasks/calendar_records.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/command_records.hpp"

using namespace ardun;

namespace {

// Builds one list item by wrapping the object text in a one-element items array and reading it as
// a whole page. A test can then state only the keys it cares about and still get the reader's
// handling of absent and null keys.
GoogleCalendarListItem entry(const char* body) {
  auto page = read_calendar_list_response(std::string(R"({"items":[)") + body + "]}");
  // EXPECT is used because a fatal ASSERT can't appear in a function that returns a value. The
  // test is marked failed but goes on.
  EXPECT_TRUE(page.ok()) << body << ": " << page.error();
  // Guards the front() call below, which is undefined on an empty vector. The caller gets a
  // default item instead.
  if (!page.ok() || !page->items || page->items->size() != 1) return {};
  return page->items->front();
}

}  // namespace

TEST(CalendarReplies, CalendarListPagesRead) {
  // Keys the record doesn't hold, such as kind, accessRole, defaultReminders and timeZone, are
  // skipped whatever their value type. The second entry sets optional fields to null, which must
  // read the same as leaving them out.
  auto page = read_calendar_list_response(
      R"({"kind":"calendar#calendarList","items":[)"
      R"({"id":"a@x","summary":"Work","summaryOverride":"Mine","backgroundColor":"#9fe1e7","accessRole":"owner",)"
      R"("defaultReminders":[{"method":"popup","minutes":10}],"hidden":false,"selected":true,"primary":true},)"
      R"({"id":"b","hidden":null,"selected":null,"primary":null,"summary":null,"timeZone":"Europe/Berlin"}],)"
      R"("nextPageToken":"next"})");
  ASSERT_TRUE(page.ok()) << page.error();
  ASSERT_TRUE(page->items);
  ASSERT_EQ(page->items->size(), 2u);
  // Aggregate order is id, summary, summaryOverride, backgroundColor, hidden, selected, primary.
  // The array form of a reply relies on position too, so reordering fields affects more than this
  // line.
  EXPECT_EQ((*page->items)[0],
            (GoogleCalendarListItem{"a@x", "Work", "Mine", "#9fe1e7", false, true, true}));
  EXPECT_EQ((*page->items)[1], (GoogleCalendarListItem{"b", {}, {}, {}, {}, {}, {}}));
  EXPECT_EQ(page->nextPageToken, "next");

  // A null items key and an absent one both leave the optional empty, and the page token is still
  // read.
  for (const char* body : {R"({"items":null,"nextPageToken":"n"})", R"({"nextPageToken":"n","etag":"e"})"}) {
    auto p = read_calendar_list_response(body);
    ASSERT_TRUE(p.ok()) << body << ": " << p.error();
    EXPECT_FALSE(p->items.has_value()) << body;
    EXPECT_EQ(p->nextPageToken, "n") << body;
  }
}

TEST(CalendarReplies, EventPagesRead) {
  // The third event is written as an array, matched to fields by position: id first, description
  // third, status fifth, then start and end. The nested start is an array as well, with date
  // before dateTime.
  auto page = read_calendar_events_response(
      R"({"items":[{"id":"e1","summary":"Standup","status":"confirmed","location":"Room 1",)"
      R"("start":{"dateTime":"2024-05-01T09:00:00+08:00","timeZone":"Asia/Shanghai"},)"
      R"("end":{"dateTime":"2024-05-01T09:30:00+08:00","timeZone":"Asia/Shanghai"},)"
      R"("attendees":[{"email":"x"}],"reminders":{"useDefault":true}},)"
      R"({"id":"e2","start":{"date":"2024-05-02"},"end":null,"description":null},)"
      R"(["e3",null,"d",null,"cancelled",["2024-05-03",null],null]]})");
  ASSERT_TRUE(page.ok()) << page.error();
  ASSERT_TRUE(page->items);
  ASSERT_EQ(page->items->size(), 3u);
  const auto& e1 = (*page->items)[0];
  EXPECT_EQ(e1.summary, "Standup");
  EXPECT_EQ(e1.location, "Room 1");
  // The offset stays inside the dateTime text exactly as received, and the separate timeZone key
  // is dropped.
  EXPECT_EQ(e1.start, (GoogleCalendarDateTime{std::nullopt, "2024-05-01T09:00:00+08:00"}));
  EXPECT_EQ(e1.end, (GoogleCalendarDateTime{std::nullopt, "2024-05-01T09:30:00+08:00"}));
  const auto& e2 = (*page->items)[1];
  EXPECT_EQ(e2.start, (GoogleCalendarDateTime{"2024-05-02", std::nullopt}));
  EXPECT_FALSE(e2.end.has_value());
  EXPECT_FALSE(e2.description.has_value());
  const auto& e3 = (*page->items)[2];
  EXPECT_EQ(e3.id, "e3");
  EXPECT_EQ(e3.description, "d");
  EXPECT_EQ(e3.status, "cancelled");
  EXPECT_EQ(e3.start, (GoogleCalendarDateTime{"2024-05-03", std::nullopt}));
  EXPECT_FALSE(page->nextPageToken.has_value());

  // Whitespace around the document is accepted, including a trailing line break. An empty start
  // object gives a start that is present with both parts empty, which differs from having no start
  // at all.
  auto one = read_google_calendar_event_item(" {\"id\":\"e9\",\"start\":{}}\r\n");
  ASSERT_TRUE(one.ok()) << one.error();
  EXPECT_EQ(one->start, GoogleCalendarDateTime{});
}

TEST(CalendarReplies, WrongRepliesFailWithTheReaderMessageAndPosition) {
  struct Case {
    const char* body;
    const char* message;
  };
  // The column is 1-based and marks the last character consumed when the error is known. A missing
  // id is only certain at the object's closing brace, so the first case reports column 25. A
  // duplicate key is reported at the end of the second key, column 24, before its value is read.
  // Empty input has consumed nothing, hence column 0.
  const std::vector<Case> lists = {
      {R"({"items":[{"summary":"a"}]})", "missing field `id` at line 1 column 25"},
      {R"({"items":[{"id":null}]})", "invalid type: null, expected a string at line 1 column 20"},
      {R"({"items":[{"id":"a","hidden":"yes"}]})", "invalid type: string \"yes\", expected a boolean at line 1 column 34"},
      {R"({"items":[{"id":"a","selected":1}]})", "invalid type: integer `1`, expected a boolean at line 1 column 32"},
      {R"({"items":[{"id":"a","id":"b"}]})", "duplicate field `id` at line 1 column 24"},
      {R"({"items":"none"})", "invalid type: string \"none\", expected a sequence at line 1 column 15"},
      {R"({"items":[7]})", "invalid type: integer `7`, expected struct GoogleCalendarListItem at line 1 column 11"},
      {R"({"items":[["a"]]})",
       "invalid length 1, expected struct GoogleCalendarListItem with 7 elements at line 1 column 15"},
      {"[]", "invalid length 0, expected struct CalendarListResponse with 2 elements at line 1 column 2"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{}x", "trailing characters at line 1 column 3"},
  };
  for (const Case& c : lists) {
    auto r = read_calendar_list_response(c.body);
    ASSERT_FALSE(r.ok()) << c.body;
    EXPECT_EQ(r.error(), c.message) << c.body;
  }
  const std::vector<Case> events = {
      {"{\"items\":[\n{\"id\":\"a\",\"start\":\"2024-05-01\"}]}",
       "invalid type: string \"2024-05-01\", expected struct GoogleCalendarDateTime at line 2 column 30"},
      {R"({"items":[{"id":"a","start":[]}]})",
       "invalid length 0, expected struct GoogleCalendarDateTime with 2 elements at line 1 column 30"},
      {R"({"items":[[]]})", "invalid length 0, expected struct GoogleCalendarEventItem with 7 elements at line 1 column 12"},
      {R"({"items":[{"id":"a","end":{"date":5}}]})", "invalid type: integer `5`, expected a string at line 1 column 35"},
      {"null", "invalid type: null, expected struct CalendarEventsResponse at line 1 column 4"},
  };
  for (const Case& c : events) {
    auto r = read_calendar_events_response(c.body);
    ASSERT_FALSE(r.ok()) << c.body;
    EXPECT_EQ(r.error(), c.message) << c.body;
  }
  auto one = read_google_calendar_event_item(R"({"summary":"x"})");
  ASSERT_FALSE(one.ok());
  EXPECT_EQ(one.error(), "missing field `id` at line 1 column 15");
}

TEST(CalendarRecords, DisplayNameAndSummary) {
  struct Case {
    const char* entry;
    const char* json;
  };
  // The name is the override if present, else the summary, else a fixed default. Presence decides,
  // not content: an empty override still beats "Work" and gives an empty name. Absent or null
  // selected counts as true, while primary counts as false.
  const std::vector<Case> cases = {
      {R"({"id":"a","summary":"Work","summaryOverride":"Mine"})",
       R"({"id":"a","name":"Mine","color":null,"selected":true,"primary":false})"},
      {R"({"id":"a","summary":"Work","summaryOverride":""})",
       R"({"id":"a","name":"","color":null,"selected":true,"primary":false})"},
      {R"({"id":"a","summary":"Work","summaryOverride":null})",
       R"({"id":"a","name":"Work","color":null,"selected":true,"primary":false})"},
      {R"({"id":"a"})", R"({"id":"a","name":"Google Calendar","color":null,"selected":true,"primary":false})"},
      {R"({"id":"a","summary":"","selected":false,"primary":true,"backgroundColor":"#fff"})",
       R"({"id":"a","name":"","color":"#fff","selected":false,"primary":true})"},
      {R"({"id":"a","selected":null,"primary":null})",
       R"({"id":"a","name":"Google Calendar","color":null,"selected":true,"primary":false})"},
  };
  for (const Case& c : cases) {
    OrderedJson j = calendar_summary_json(calendar_summary_from_item(entry(c.entry)));
    EXPECT_EQ(to_json_text(j), c.json) << c.entry;
  }
}

TEST(CalendarRecords, HiddenCalendarsAreLeftOutOfTheList) {
  // Only an explicit true hides an entry; false, null and absent all keep it. The repeated id
  // checks that the input order is kept and duplicates are not merged.
  std::vector<GoogleCalendarListItem> items = {
      entry(R"({"id":"shown-false","hidden":false})"), entry(R"({"id":"gone","hidden":true})"),
      entry(R"({"id":"shown-null","hidden":null})"), entry(R"({"id":"shown-absent"})"),
      entry(R"({"id":"shown-false","hidden":false})"),
  };
  std::vector<std::string> ids;
  for (const auto& s : calendar_summaries(items)) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"shown-false", "shown-null", "shown-absent", "shown-false"}));
  EXPECT_EQ(serialize_calendar_summaries({}), "[]");
  // Non-ASCII names are written as they are, not as escape sequences.
  EXPECT_EQ(serialize_calendar_summaries(calendar_summaries({entry(R"({"id":"x","summary":"日历"})")})),
            R"([{"id":"x","name":"日历","color":null,"selected":true,"primary":false}])");
}

TEST(CalendarRecords, EventMapping) {
  struct Case {
    const char* item;
    // Supplied by the caller, not read from the event, and written as null when empty.
    std::optional<std::string> color;
    const char* json;  // nullptr: the event is dropped
  };
  // An event is all-day when its start has a date, whatever its end holds: start D with T beside
  // it and end T2 gives "D", "T2" and true. An event without a usable start is dropped even if its
  // end has a date, but a missing or empty end only becomes null. The default title replaces an
  // absent summary, not an empty one.
  const std::vector<Case> cases = {
      {R"({"id":"e","summary":"Lunch","description":"d","location":"l","start":{"dateTime":"2024-05-01T12:00:00+08:00"},)"
       R"("end":{"dateTime":"2024-05-01T13:00:00+08:00"}})",
       "#fff",
       R"({"id":"e","calendar_id":"cal","calendar_name":"Work","title":"Lunch","description":"d","location":"l",)"
       R"("start":"2024-05-01T12:00:00+08:00","end":"2024-05-01T13:00:00+08:00","all_day":false,"color":"#fff"})"},
      {R"({"id":"e","start":{"date":"2024-05-01"}})", std::nullopt,
       R"({"id":"e","calendar_id":"cal","calendar_name":"Work","title":"Untitled event","description":null,)"
       R"("location":null,"start":"2024-05-01","end":null,"all_day":true,"color":null})"},
      {R"({"id":"e","summary":"","start":{"date":"2024-05-01"},"end":{"date":"2024-05-02"}})", std::nullopt,
       R"({"id":"e","calendar_id":"cal","calendar_name":"Work","title":"","description":null,)"
       R"("location":null,"start":"2024-05-01","end":"2024-05-02","all_day":true,"color":null})"},
      // The start prefers the date, the end the date-time.
      {R"({"id":"e","start":{"date":"D","dateTime":"T"},"end":{"date":"D2","dateTime":"T2"}})", std::nullopt,
       R"({"id":"e","calendar_id":"cal","calendar_name":"Work","title":"Untitled event","description":null,)"
       R"("location":null,"start":"D","end":"T2","all_day":true,"color":null})"},
      {R"({"id":"e","start":{"dateTime":"T"},"end":{}})", std::nullopt,
       R"({"id":"e","calendar_id":"cal","calendar_name":"Work","title":"Untitled event","description":null,)"
       R"("location":null,"start":"T","end":null,"all_day":false,"color":null})"},
      {R"({"id":"e","start":{}})", std::nullopt, nullptr},
      {R"({"id":"e","start":{"date":null,"dateTime":null},"end":{"date":"x"}})", std::nullopt, nullptr},
      {R"({"id":"e","summary":"no start"})", std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    auto item = read_google_calendar_event_item(c.item);
    ASSERT_TRUE(item.ok()) << c.item << ": " << item.error();
    auto event = map_google_calendar_event(*item, "cal", "Work", c.color);
    if (!c.json) {
      EXPECT_FALSE(event.has_value()) << c.item;
      continue;
    }
    ASSERT_TRUE(event.has_value()) << c.item;
    EXPECT_EQ(serialize_calendar_event(*event), c.json) << c.item;
  }
  EXPECT_EQ(serialize_calendar_events({}), "[]");
}

TEST(UpdateCalendarEventInputRecord, ReadAsACommandArgument) {
  // Wraps a value as the command's "input" argument. The command name is set because the error
  // messages quote it.
  auto invocation = [](Json input) {
    commands::Invocation inv;
    inv.name = "google_update_calendar_event";
    inv.args = Json::object();
    inv.args["input"] = std::move(input);
    return inv;
  };
  auto read = [](const commands::Invocation& inv) {
    return commands::read_command_argument(inv, "input", update_calendar_event_input_record());
  };

  // Strings are kept exactly as given: the leading space in the time stays, and an empty string
  // remains a present value, even for the required event_id. Only null empties an optional field.
  // Key order is free and the unknown "extra" key is ignored.
  auto full = read(invocation(Json::parse(
      R"({"time":" 9:00","date":"","title":"","description":null,"event_id":"","calendar_id":"c 1","extra":[1]})")));
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(*full, (UpdateCalendarEventInput{"c 1", "", "", std::nullopt, "", " 9:00"}));

  // The array form follows the field order calendar_id, event_id, title, description, date, time,
  // with null for each one left unset.
  auto array_form = read(invocation(Json::parse(R"(["c","e",null,"d",null,null])")));
  ASSERT_TRUE(array_form.ok()) << array_form.error();
  EXPECT_EQ(*array_form, (UpdateCalendarEventInput{"c", "e", std::nullopt, "d", std::nullopt, std::nullopt}));

  struct Case {
    Json input;
    const char* message;
  };
  // The input is already parsed JSON, so these messages carry no line or column, unlike the reply
  // errors. The two id fields are required and refuse null.
  const std::vector<Case> bad = {
      {Json::parse(R"({"calendar_id":"c"})"), "missing field `event_id`"},
      {Json::parse(R"({"event_id":"e"})"), "missing field `calendar_id`"},
      {Json::parse(R"({"calendar_id":"c","event_id":"e","time":930})"), "invalid type: integer `930`, expected a string"},
      {Json::parse(R"({"calendar_id":null,"event_id":"e"})"), "invalid type: null, expected a string"},
      {Json(nullptr), "invalid type: null, expected struct UpdateCalendarEventInput"},
      {Json("x"), "invalid type: string \"x\", expected struct UpdateCalendarEventInput"},
  };
  for (const Case& c : bad) {
    auto r = read(invocation(c.input));
    ASSERT_FALSE(r.ok()) << c.input.dump();
    EXPECT_EQ(r.error(), std::string("invalid args `input` for command `google_update_calendar_event`: ") + c.message)
        << c.input.dump();
  }
  // With no "input" key at all the lookup fails before the record is read, so the message has
  // another form. A null input does reach the record reader and is reported as a wrong type above.
  commands::Invocation none;
  none.name = "google_update_calendar_event";
  none.args = Json::object();
  auto missing = read(none);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "command google_update_calendar_event missing required key input");
}
