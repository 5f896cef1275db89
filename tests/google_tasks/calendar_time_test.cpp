/*
 * Pins down the calendar rules: the bounds of a month, the choice of calendars, the collecting and
 * sorting of events, and the body and answer of an event update. Tables of cases run through one
 * function at a time, and the input is added to the failure message so that the broken row can be
 * found. The update tests build on each other: next_event_date, parse_event_time and
 * choose_event_day are checked alone first, then their rules show up again in the bodies that
 * apply_calendar_event_update builds.
 */
#include "google_tasks/calendar_time.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace ardun;

namespace {

// Wraps a JSON array text into a calendar list reply and reads it. EXPECT is used because ASSERT
// needs a function that returns void, so after a failed read the test runs on with an empty list.
// A reply without items gives an empty list too.
std::vector<GoogleCalendarListItem> calendar_list(const char* items) {
  auto page = read_calendar_list_response(std::string(R"({"items":)") + items + "}");
  EXPECT_TRUE(page.ok()) << page.error();
  return page.ok() && page->items ? *page->items : std::vector<GoogleCalendarListItem>{};
}

CalendarEvent event(std::string start, std::string title, std::string id) {
  CalendarEvent e;
  e.id = std::move(id);
  e.start = std::move(start);
  e.title = std::move(title);
  return e;
}

// An unset optional means that the caller did not give the field, which is not the same as a blank
// text. Title and description stay unset here; with_text adds them where a case needs them.
UpdateCalendarEventInput input(std::optional<std::string> date, std::optional<std::string> time) {
  UpdateCalendarEventInput in;
  in.calendar_id = "cal";
  in.event_id = "ev";
  in.date = std::move(date);
  in.time = std::move(time);
  return in;
}

}  // namespace

// The text is split at dashes and only the first two pieces are read, as integers that may carry a
// plus sign and leading zeros. So "2024-05-x-y" is May and "2024-0012" is month 12. The bounds run
// from the first of the month to the first of the next, at midnight UTC. Years are padded to at
// least four digits: "5-01" gives 0005, while 9999-12 ends in 10000.
TEST(CalendarMonth, ParsingAndBounds) {
  struct Case {
    const char* text;
    const char* time_min;
    const char* time_max;
  };
  const std::vector<Case> cases = {
      {"2024-05", "2024-05-01T00:00:00Z", "2024-06-01T00:00:00Z"},
      {"2024-5", "2024-05-01T00:00:00Z", "2024-06-01T00:00:00Z"},
      {"2024-05-17", "2024-05-01T00:00:00Z", "2024-06-01T00:00:00Z"},
      {"2024-05-x-y", "2024-05-01T00:00:00Z", "2024-06-01T00:00:00Z"},
      {"+2024-+05", "2024-05-01T00:00:00Z", "2024-06-01T00:00:00Z"},
      {"2024-0012", "2024-12-01T00:00:00Z", "2025-01-01T00:00:00Z"},
      {"2024-01", "2024-01-01T00:00:00Z", "2024-02-01T00:00:00Z"},
      {"5-01", "0005-01-01T00:00:00Z", "0005-02-01T00:00:00Z"},
      {"0-12", "0000-12-01T00:00:00Z", "0001-01-01T00:00:00Z"},
      {"9999-12", "9999-12-01T00:00:00Z", "10000-01-01T00:00:00Z"},
      // The largest year: its December rolls over into a year past 32 bits.
      {"2147483647-11", "2147483647-11-01T00:00:00Z", "2147483647-12-01T00:00:00Z"},
      {"2147483647-12", "2147483647-12-01T00:00:00Z", "2147483648-01-01T00:00:00Z"},
  };
  for (const Case& c : cases) {
    auto month = parse_calendar_month(c.text);
    ASSERT_TRUE(month.ok()) << c.text << ": " << month.error();
    // The inner parentheses keep the commas of the braced value from being taken as further macro
    // arguments.
    EXPECT_EQ(month_bounds(*month), (MonthBounds{c.time_min, c.time_max})) << c.text;
  }
}

// Which message comes back depends on the step that fails first. Only a month that was read as a
// number can reach the range check: 4294967295 fits 32 unsigned bits and is refused as out of
// range, while 4294967296 is already too large to read. The year has the signed range, so
// 2147483648 fails there.
TEST(CalendarMonth, RefusedTexts) {
  struct Case {
    const char* text;
    const char* message;
  };
  // "2024" has a good year and no dash, so it gets the format message; "abc" has no dash either,
  // but fails on its year first. "2024--05" fails on the empty piece between the dashes. Spaces
  // are not trimmed, and a plus sign needs a digit after it.
  const std::vector<Case> cases = {
      {"2024", "月份格式不正确，应为 YYYY-MM"},
      {"", "cannot parse integer from empty string"},
      {"-05", "cannot parse integer from empty string"},
      {"2024-", "cannot parse integer from empty string"},
      {"2024--05", "cannot parse integer from empty string"},
      {"abc-05", "invalid digit found in string"},
      {"abc", "invalid digit found in string"},
      {" 2024-05", "invalid digit found in string"},
      {"2024-05 ", "invalid digit found in string"},
      {"+-05", "invalid digit found in string"},
      {"2024-+", "invalid digit found in string"},
      {"++2024-05", "invalid digit found in string"},
      {"2024.0-05", "invalid digit found in string"},
      {"2024-13", "月份必须在 01 到 12 之间"},
      {"2024-00", "月份必须在 01 到 12 之间"},
      {"2024-4294967295", "月份必须在 01 到 12 之间"},
      {"2024-4294967296", "number too large to fit in target type"},
      {"2147483648-01", "number too large to fit in target type"},
      {"20240000000-01", "number too large to fit in target type"},
      {"99999999999999999999999-01", "number too large to fit in target type"},
      // The year is read before the dash is looked for.
      {"99999999999", "number too large to fit in target type"},
  };
  for (const Case& c : cases) {
    auto month = parse_calendar_month(c.text);
    ASSERT_FALSE(month.ok()) << c.text;
    EXPECT_EQ(month.error(), c.message) << c.text;
  }
}

// Without given ids, a calendar is taken unless it says selected false or hidden true; an absent
// or null flag does not exclude it. That drops b and d and keeps a, c and E. Given ids replace
// these flags.
TEST(CalendarChoice, GivenIdsOrTheSelectedCalendars) {
  auto list = calendar_list(
      R"([{"id":"a","summary":"A","backgroundColor":"#a"},{"id":"b","selected":false},)"
      R"({"id":"c","summaryOverride":"C!","selected":true,"hidden":false},{"id":"d","hidden":true},)"
      R"({"id":"E","selected":null,"hidden":null}])");
  auto ids = [](const std::vector<ChosenCalendar>& chosen) {
    std::vector<std::string> out;
    for (const auto& c : chosen) out.push_back(c.id);
    return out;
  };
  using Ids = std::vector<std::string>;
  EXPECT_EQ(ids(choose_calendars(list, std::nullopt)), (Ids{"a", "c", "E"}));
  // An empty id list is a choice of no calendars and differs from nullopt. Falling back to the
  // selected ones here would bring back calendars that the caller left out.
  EXPECT_EQ(ids(choose_calendars(list, Ids{})), Ids{});
  // Ids are matched with case, so "e" does not find "E", and an unknown id is passed over without
  // an error.
  EXPECT_EQ(ids(choose_calendars(list, Ids{"zz", "e"})), Ids{});
  // List order, each calendar once, exact bytes; unselected and hidden entries may be named.
  EXPECT_EQ(ids(choose_calendars(list, Ids{"E", "b", "a", "b", "d"})), (Ids{"a", "b", "d", "E"}));

  auto chosen = choose_calendars(list, std::nullopt);
  ASSERT_EQ(chosen.size(), 3u);
  // The name comes from summary for a, from summaryOverride for c, and from the fixed fallback for
  // E, which has neither. A missing colour stays unset.
  EXPECT_EQ(chosen[0], (ChosenCalendar{"a", "A", "#a"}));
  EXPECT_EQ(chosen[1], (ChosenCalendar{"c", "C!", std::nullopt}));
  EXPECT_EQ(chosen[2], (ChosenCalendar{"E", "Google Calendar", std::nullopt}));
}

// Only the exact status "cancelled" removes an event: "Cancelled" in event 3 is kept, and event 5
// needs no status. Event 4 has a start with neither date nor dateTime and is dropped. Event 1
// stays ahead of 3 and 5 although it starts later, since ordering is left to sort_calendar_events.
TEST(CalendarEvents, PageEventsKeepGoogleOrderWithoutCancelledOrStartless) {
  auto page = read_calendar_events_response(
      R"({"items":[{"id":"1","status":"confirmed","start":{"date":"2024-05-02"}},)"
      R"({"id":"2","status":"cancelled","start":{"date":"2024-05-01"}},)"
      R"({"id":"3","status":"Cancelled","start":{"date":"2024-05-01"}},)"
      R"({"id":"4","start":{}},{"id":"5","start":{"dateTime":"2024-05-01T08:00:00Z"}}]})");
  ASSERT_TRUE(page.ok()) << page.error();
  // One event is already in the vector, to show that a page is added behind the earlier ones and
  // does not replace them.
  std::vector<CalendarEvent> out = {event("earlier", "kept", "0")};
  append_page_events(*page, ChosenCalendar{"cal", "Work", "#fff"}, out);
  std::vector<std::string> ids;
  for (const auto& e : out) ids.push_back(e.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"0", "1", "3", "5"}));
  EXPECT_EQ(out[1].calendar_id, "cal");
  EXPECT_EQ(out[1].calendar_name, "Work");
  EXPECT_EQ(out[1].color, "#fff");

  // A page may hold a token and no items. It adds nothing, so the size stays at one earlier event
  // plus the three kept ones.
  auto empty = read_calendar_events_response(R"({"nextPageToken":"n"})");
  ASSERT_TRUE(empty.ok());
  append_page_events(*empty, ChosenCalendar{"cal", "Work", std::nullopt}, out);
  EXPECT_EQ(out.size(), 4u);
}

// Starts are compared as text, not as points in time: 09:00+08:00 and 01:00Z are the same instant,
// yet event 5 comes first because "T01" is below "T09". A bare date is a prefix of that day's
// timed texts and so precedes them. Equal starts go by the bytes of the title, where "B" is below
// "a". Events 1, 4 and 7 are equal in both and must keep their input order.
TEST(CalendarEvents, SortByStartThenTitleStable) {
  std::vector<CalendarEvent> events = {
      event("2024-05-01T09:00:00+08:00", "b", "1"),
      event("2024-05-01", "z", "2"),
      event("2024-05-01T09:00:00+08:00", "a", "3"),
      event("2024-05-01T09:00:00+08:00", "b", "4"),
      event("2024-05-01T01:00:00Z", "x", "5"),  // later instant, earlier text
      event("2024-04-30", "", "6"),
      event("2024-05-01T09:00:00+08:00", "b", "7"),
      event("2024-05-01T09:00:00+08:00", "B", "8"),
      event("2024-05-01T09:00:00+08:00", "\xc3\xa9", "9"),  // é sorts by bytes, after ASCII
  };
  sort_calendar_events(events);
  std::vector<std::string> ids;
  for (const auto& e : events) ids.push_back(e.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"6", "2", "5", "8", "3", "1", "4", "7", "9"}));
}

// A day at or past the end of its month moves to the first of the next month, with no check that
// the day exists: "2024-04-31" and "2024-02-99" both do so, and day 00 becomes 01. February
// follows the Gregorian rule: 2100 is no leap year, but 2000 and year 0 are.
TEST(EventUpdate, NextEventDate) {
  struct Case {
    const char* day;
    const char* next;
  };
  const std::vector<Case> cases = {
      {"2024-12-31", "2025-01-01"}, {"2024-02-28", "2024-02-29"}, {"2024-02-29", "2024-03-01"},
      {"2023-02-28", "2023-03-01"}, {"2100-02-28", "2100-03-01"}, {"2000-02-28", "2000-02-29"},
      {"2024-04-30", "2024-05-01"}, {"2024-01-31", "2024-02-01"}, {"2024-05-01", "2024-05-02"},
      {"2024-04-31", "2024-05-01"}, {"2024-05-00", "2024-05-01"}, {"2024-02-99", "2024-03-01"},
      {"0000-02-28", "0000-02-29"}, {"9999-12-31", "10000-01-01"}, {"2024-09-30", "2024-10-01"},
  };
  for (const Case& c : cases) {
    auto next = next_event_date(c.day);
    ASSERT_TRUE(next.ok()) << c.day << ": " << next.error();
    EXPECT_EQ(*next, c.next) << c.day;
  }
  // Without a month from 1 to 12 there is no month length to compare the day with, so these are
  // refused and not rolled over.
  for (const char* day : {"2024-13-01", "2024-00-10", "2024-99-01"}) {
    auto next = next_event_date(day);
    ASSERT_FALSE(next.ok()) << day;
    EXPECT_EQ(next.error(), "日程日期月份不正确") << day;
  }
}

// The text must be two numbers around a single colon, the hour below 24 and the minute below 60. A
// plus sign and leading zeros are allowed, so "0009:0000030" is 9:30. Nothing is trimmed,
// fullwidth digits do not count as digits, and even a number too large to read gives the same
// message.
TEST(EventUpdate, TimeCheck) {
  struct Case {
    const char* time;
    // Unset when the text must be refused.
    std::optional<EventTime> parsed;
  };
  const std::vector<Case> cases = {
      {"09:00", EventTime{9, 0}}, {"23:59", EventTime{23, 59}}, {"00:00", EventTime{0, 0}},
      {"9:5", EventTime{9, 5}},   {"+9:+05", EventTime{9, 5}},  {"0009:0000030", EventTime{9, 30}},
      {"24:00", std::nullopt},    {"12:60", std::nullopt},      {"1230", std::nullopt},
      {"12:30:00", std::nullopt}, {" 12:30", std::nullopt},     {"12:30 ", std::nullopt},
      {"12:-5", std::nullopt},    {":30", std::nullopt},        {"12:", std::nullopt},
      {"+:30", std::nullopt},     {"++1:30", std::nullopt},     {"", std::nullopt},
      {"99999999999999999999:00", std::nullopt},                {"１２:30", std::nullopt},
  };
  for (const Case& c : cases) {
    auto t = parse_event_time(c.time);
    if (c.parsed) {
      ASSERT_TRUE(t.ok()) << c.time << ": " << t.error();
      EXPECT_EQ(*t, *c.parsed) << c.time;
    } else {
      ASSERT_FALSE(t.ok()) << c.time;
      EXPECT_EQ(t.error(), "日程时间格式不正确，应为 HH:MM") << c.time;
    }
  }
}

// A given date that is not blank wins; otherwise the day comes from the start of the event, as its
// date or the first ten bytes of its dateTime, and failing that it is 1970-01-01. The day is
// returned as found: "20240501" passes here and is refused later by apply_calendar_event_update.
TEST(EventUpdate, DayChoice) {
  struct Case {
    std::optional<std::string> date;
    const char* event;
    const char* day;
  };
  // Ten bytes of "2024-05-0日T" would end inside the three-byte character, and "2024-05" has fewer
  // than ten, so both fall through to 1970-01-01. A date of the wrong type, here 5, counts as
  // absent, and so does a start that is not an object.
  const std::vector<Case> cases = {
      {"2024-06-01", R"({"start":{"date":"2024-05-01"}})", "2024-06-01"},
      {" 2024-06-01", R"({})", " 2024-06-01"},  // not trimmed: the shape check refuses it later
      {"  ", R"({"start":{"date":"2024-05-01"}})", "2024-05-01"},
      {std::nullopt, R"({"start":{"date":"20240501"}})", "20240501"},
      {std::nullopt, R"({"start":{"dateTime":"2024-05-01T10:00:00+08:00","date":5}})", "2024-05-01"},
      {std::nullopt, R"({"start":{"dateTime":"2024-05-01"}})", "2024-05-01"},
      {std::nullopt, R"({"start":{"dateTime":"2024-05"}})", "1970-01-01"},
      {std::nullopt, R"({"start":{"dateTime":"2024-05-0日T"}})", "1970-01-01"},
      {std::nullopt, R"({"start":"2024-05-01"})", "1970-01-01"},
      {std::nullopt, R"({})", "1970-01-01"},
      {std::nullopt, "null", "1970-01-01"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(choose_event_day(c.date, Json::parse(c.event)), c.day) << c.event << " " << c.date.value_or("<none>");
}

// The body is the fetched event with the changes laid over it, so fields that the update does not
// deal with, such as organizer and kind, must come through. Without a date or time, start and end
// stay as they were. Otherwise both are replaced whole, so that no old dateTime is left beside a
// new date. Keys are written sorted, hence "end" before "start".
TEST(EventUpdate, BodyToWriteBack) {
  const char* timed = R"({"id":"ev","kind":"calendar#event","summary":"Old","organizer":{"email":"o"},)"
                      R"("start":{"dateTime":"2024-05-01T10:00:00+08:00","timeZone":"Europe/Berlin"},)"
                      R"("end":{"dateTime":"2024-05-01T11:00:00+08:00","timeZone":"Europe/Berlin"}})";
  const char* all_day = R"({"id":"ev","start":{"date":"2024-05-01"},"end":{"date":"2024-05-02"}})";
  struct Case {
    const char* name;
    const char* fetched;
    UpdateCalendarEventInput in;
    const char* body;
  };
  // Takes the input by value, so a case gets its own changed copy. An empty title is a given value
  // and is written as "", whereas an unset one leaves the old summary.
  auto with_text = [](UpdateCalendarEventInput in, std::optional<std::string> title,
                      std::optional<std::string> description) {
    in.title = std::move(title);
    in.description = std::move(description);
    return in;
  };
  // A given time makes a 30 minute event whatever the old length: 10:00 to 11:00 becomes 09:00 to
  // 09:30. Times carry no offset; the zone stands beside them, taken from the old start if it is a
  // string, else Asia/Shanghai. Month 13 passes the shape check, and from 10:00 the end stays on
  // the same day, so the following day is never worked out.
  const std::vector<Case> cases = {
      {"title only", timed, with_text(input(std::nullopt, std::nullopt), "New", std::nullopt),
       R"({"end":{"dateTime":"2024-05-01T11:00:00+08:00","timeZone":"Europe/Berlin"},"id":"ev","kind":"calendar#event",)"
       R"("organizer":{"email":"o"},"start":{"dateTime":"2024-05-01T10:00:00+08:00","timeZone":"Europe/Berlin"},)"
       R"("summary":"New"})"},
      {"empty title and description", all_day, with_text(input(std::nullopt, std::nullopt), "", " d "),
       R"({"description":" d ","end":{"date":"2024-05-02"},"id":"ev","start":{"date":"2024-05-01"},"summary":""})"},
      {"date makes a timed event all-day", timed, input("2024-05-01", std::nullopt),
       R"({"end":{"date":"2024-05-02"},"id":"ev","kind":"calendar#event","organizer":{"email":"o"},)"
       R"("start":{"date":"2024-05-01"},"summary":"Old"})"},
      {"blank time is all-day", all_day, input("2024-12-31", " \t"),
       R"({"end":{"date":"2025-01-01"},"id":"ev","start":{"date":"2024-12-31"}})"},
      {"blank date falls back to the old day", all_day, input(" ", std::nullopt),
       R"({"end":{"date":"2024-05-02"},"id":"ev","start":{"date":"2024-05-01"}})"},
      {"time keeps the old zone and day", timed, input(std::nullopt, "09:00"),
       R"({"end":{"dateTime":"2024-05-01T09:30:00","timeZone":"Europe/Berlin"},"id":"ev","kind":"calendar#event",)"
       R"("organizer":{"email":"o"},"start":{"dateTime":"2024-05-01T09:00:00","timeZone":"Europe/Berlin"},)"
       R"("summary":"Old"})"},
      {"all-day to timed in the fallback zone", all_day, input(std::nullopt, "23:30"),
       R"({"end":{"dateTime":"2024-05-02T00:00:00","timeZone":"Asia/Shanghai"},"id":"ev",)"
       R"("start":{"dateTime":"2024-05-01T23:30:00","timeZone":"Asia/Shanghai"}})"},
      {"no start at all", R"({"id":"ev"})", input(std::nullopt, "23:59"),
       R"({"end":{"dateTime":"1970-01-02T00:29:00","timeZone":"Asia/Shanghai"},"id":"ev",)"
       R"("start":{"dateTime":"1970-01-01T23:59:00","timeZone":"Asia/Shanghai"}})"},
      {"one-digit time written with two digits", all_day, input("2024-05-03", "+9:5"),
       R"({"end":{"dateTime":"2024-05-03T09:35:00","timeZone":"Asia/Shanghai"},"id":"ev",)"
       R"("start":{"dateTime":"2024-05-03T09:05:00","timeZone":"Asia/Shanghai"}})"},
      {"month 13 needs no end day before midnight", all_day, input("2024-13-01", "10:00"),
       R"({"end":{"dateTime":"2024-13-01T10:30:00","timeZone":"Asia/Shanghai"},"id":"ev",)"
       R"("start":{"dateTime":"2024-13-01T10:00:00","timeZone":"Asia/Shanghai"}})"},
      {"zone that is not a string", R"({"start":{"date":"2024-05-01","timeZone":7}})", input(std::nullopt, "00:00"),
       R"({"end":{"dateTime":"2024-05-01T00:30:00","timeZone":"Asia/Shanghai"},)"
       R"("start":{"dateTime":"2024-05-01T00:00:00","timeZone":"Asia/Shanghai"}})"},
      {"null event with a title", "null", with_text(input(std::nullopt, std::nullopt), "t", std::nullopt),
       R"({"summary":"t"})"},
  };
  for (const Case& c : cases) {
    auto body = apply_calendar_event_update(Json::parse(c.fetched), c.in);
    ASSERT_TRUE(body.ok()) << c.name << ": " << body.error();
    EXPECT_EQ(to_json_text(*body), c.body) << c.name;
  }

  // 23:29 ends the same day; 23:30 and later end on the next.
  struct End {
    const char* time;
    const char* end;
  };
  // In minutes, 23:29 is 1409, and 30 more gives 1439, which is 23:59. 23:30 is 1410 and reaches
  // 1440, which is 00:00 of the next day.
  for (const End& e : std::vector<End>{{"23:29", "2024-05-01T23:59:00"},
                                       {"23:30", "2024-05-02T00:00:00"},
                                       {"23:59", "2024-05-02T00:29:00"},
                                       {"00:00", "2024-05-01T00:30:00"},
                                       {"12:45", "2024-05-01T13:15:00"}}) {
    auto body = apply_calendar_event_update(Json::parse(all_day), input("2024-05-01", e.time));
    ASSERT_TRUE(body.ok()) << e.time;
    EXPECT_EQ((*body)["end"]["dateTime"], e.end) << e.time;
  }
}

// The month is refused only when the following day is needed, for an all-day end or a timed event
// that runs past midnight. So "2024-13-01" fails alone and with 23:45, though the test above
// accepts it with 10:00.
TEST(EventUpdate, RefusedDaysAndTimesChangeNothing) {
  const char* fetched = R"({"id":"ev","start":{"date":"2024-05-01"}})";
  struct Case {
    const char* fetched;
    UpdateCalendarEventInput in;
    const char* message;
  };
  // The shape check also covers a day taken from the fetched event, as "20240501" shows. A fetched
  // array is refused even with nothing to change, whereas null was accepted above and became an
  // object.
  const std::vector<Case> cases = {
      {fetched, input(" 2024-05-01", std::nullopt), "日程日期格式不正确，应为 YYYY-MM-DD"},
      {fetched, input("2024/05/01", std::nullopt), "日程日期格式不正确，应为 YYYY-MM-DD"},
      {fetched, input("2024-5-1", "10:00"), "日程日期格式不正确，应为 YYYY-MM-DD"},
      {R"({"start":{"date":"20240501"}})", input(std::nullopt, "10:00"), "日程日期格式不正确，应为 YYYY-MM-DD"},
      {fetched, input("2024-13-01", std::nullopt), "日程日期月份不正确"},
      {fetched, input("2024-13-01", "23:45"), "日程日期月份不正确"},
      {fetched, input("2024-05-01", "24:00"), "日程时间格式不正确，应为 HH:MM"},
      // A bad day is reported before a bad time.
      {fetched, input("2024-5-01", "24:00"), "日程日期格式不正确，应为 YYYY-MM-DD"},
      {"[1]", input(std::nullopt, std::nullopt),
       "读取 Google Calendar 日程失败：响应解析失败：invalid type: sequence, expected an event object"},
      {"\"x\"", input("2024-05-01", std::nullopt),
       "读取 Google Calendar 日程失败：响应解析失败：invalid type: string \"x\", expected an event object"},
  };
  for (const Case& c : cases) {
    auto body = apply_calendar_event_update(Json::parse(c.fetched), c.in);
    ASSERT_FALSE(body.ok()) << c.fetched << " " << c.in.date.value_or("") << " " << c.in.time.value_or("");
    EXPECT_EQ(body.error(), c.message);
  }
}

// Three sources meet here: the reply gives the event's own fields, the body that was sent gives
// the calendar name, and the input gives the calendar id, kept raw with its space and "#".
TEST(EventUpdate, AnsweredEvent) {
  UpdateCalendarEventInput in = input(std::nullopt, std::nullopt);
  in.calendar_id = "work plan#1";
  auto reply = read_google_calendar_event_item(
      R"({"id":"ev","summary":"S","start":{"dateTime":"2024-05-01T09:00:00+02:00","timeZone":"Europe/Berlin"},)"
      R"("end":{"dateTime":"2024-05-01T09:30:00+02:00"},"organizer":{"displayName":"ignored in the reply"}})");
  ASSERT_TRUE(reply.ok()) << reply.error();

  auto named = updated_calendar_event(*reply, Json::parse(R"({"organizer":{"displayName":"Team"}})"), in);
  ASSERT_TRUE(named.ok()) << named.error();
  EXPECT_EQ(serialize_calendar_event(*named),
            R"({"id":"ev","calendar_id":"work plan#1","calendar_name":"Team","title":"S","description":null,)"
            R"("location":null,"start":"2024-05-01T09:00:00+02:00","end":"2024-05-01T09:30:00+02:00",)"
            R"("all_day":false,"color":null})");

  // The name is used only if organizer is an object with a string displayName. These bodies miss
  // that in different ways, and the answer still succeeds with the fallback name.
  for (const char* sent : {R"({"organizer":{"email":"x"}})", R"({"organizer":{"displayName":5}})",
                           R"({"organizer":"Team"})", "{}", "null"}) {
    auto e = updated_calendar_event(*reply, Json::parse(sent), in);
    ASSERT_TRUE(e.ok()) << sent;
    EXPECT_EQ(e->calendar_name, "Google Calendar") << sent;
  }

  // Reading the item accepts an event without a start; turning it into a CalendarEvent is what
  // refuses it. The message says that the update itself succeeded, so that it is not taken for a
  // failed write.
  auto startless = read_google_calendar_event_item(R"({"id":"ev","end":{"date":"2024-05-02"}})");
  ASSERT_TRUE(startless.ok());
  auto missing = updated_calendar_event(*startless, Json::object(), in);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Google Calendar 日程更新成功，但响应缺少开始时间");
  EXPECT_EQ(event_missing_start_error(), missing.error());
}
