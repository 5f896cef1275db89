/*
 * Checks calendar listing, month reading, event update and event deletion against a fake Google
 * server, down to request targets, bodies and error texts. The list is read page by page; a month
 * read starts with that list, picks calendars from it, reads the pages of each in list order and
 * sorts the events together. An update reads the event, changes it locally and writes it back
 * whole, while a deletion is one request. Failures are scripted before the call under test, and a
 * failing step fails the whole operation instead of giving a partial answer.
 */
#include "google_tasks/calendar_api.hpp"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "google_tasks/calendar_api_fixture.hpp"
#include "google_tasks/calendar_time.hpp"
#include "google_tasks/google_http.hpp"

using namespace ardun;
using ardun::testing::CalendarApiFixture;
using ardun::testing::fake_all_day_event;
using ardun::testing::fake_timed_event;
using ardun::testing::FakeReply;
using ardun::testing::google_error_body;
using ardun::testing::google_error_reply;

namespace {

// Compared as text, so the order of the parameters counts too. Later pages repeat it unchanged and
// add pageToken at the end.
const std::string kListTarget =
    "GET /calendar/v3/users/me/calendarList?showHidden=false&minAccessRole=reader&maxResults=100";
// The month is the span from its first instant in UTC to the first instant of the next month.
// Colons are sent as %3A.
const std::string kMayQuery =
    "singleEvents=true&orderBy=startTime&showDeleted=false&maxResults=250"
    "&timeMin=2024-05-01T00%3A00%3A00Z&timeMax=2024-06-01T00%3A00%3A00Z";

// Takes the calendar id already encoded, so the encoding under test is written out by the caller
// and not computed here.
std::string events_target(const std::string& encoded_calendar, const std::string& query = kMayQuery) {
  return "GET /calendar/v3/calendars/" + encoded_calendar + "/events?" + query;
}

// start, title, calendar id: the order and origin of the answered events.
using Row = std::tuple<std::string, std::string, std::string>;
std::vector<Row> rows(const std::vector<CalendarEvent>& events) {
  std::vector<Row> out;
  for (const auto& e : events) out.emplace_back(e.start, e.title, e.calendar_id);
  return out;
}

// Three calendars chosen to exercise the month rules: "work" with events on both edges of May,
// "off" switched off, and "home" with missing titles and starts. Lists and events are paged small
// unless a test raises the page size.
struct MonthFixture : CalendarApiFixture {
  MonthFixture() {
    // The override wins over the summary: answered events carry the name "My work" and this
    // calendar's colour.
    api.add_calendar({{"id", "work"},
                      {"summary", "Work"},
                      {"summaryOverride", "My work"},
                      {"backgroundColor", "#0b8043"},
                      {"accessRole", "owner"},
                      {"selected", true},
                      {"primary", true}});
    // Left out when no ids are given, but still readable when a caller names it.
    api.add_calendar({{"id", "off"}, {"summary", "Switched off"}, {"selected", false}});
    // Its zone is UTC+02:00, so its all-day 1 June begins on 31 May in UTC.
    api.add_calendar({{"id", "home"}, {"summary", "Home"}, {"timeZone", "Europe/Berlin"}}, 120);

    api.add_event("work", fake_timed_event("w1", "Planning", "2024-05-10T09:00:00+02:00", "2024-05-10T10:00:00+02:00"));
    api.add_event("work", fake_timed_event("w2", "Review", "2024-05-10T08:00:00Z", "2024-05-10T08:30:00Z", "UTC"));
    // 23:30 at -02:00 is 1 June in UTC: Google leaves it out of May.
    api.add_event("work", fake_timed_event("w3", "Late", "2024-05-31T23:30:00-02:00", "2024-06-01T00:30:00-02:00"));
    // 01:00 at +02:00 on 1 June is still May in UTC: kept, with its text unchanged.
    api.add_event("work", fake_timed_event("w4", "Night", "2024-06-01T01:00:00+02:00", "2024-06-01T01:30:00+02:00"));
    // Lies well inside May, so only its status can keep it out of the answer.
    Json cancelled = fake_timed_event("w5", "Dropped", "2024-05-11T09:00:00Z", "2024-05-11T10:00:00Z", "UTC");
    cancelled["status"] = "cancelled";
    api.add_event("work", cancelled);
    api.add_event("work", fake_all_day_event("w6", "Holiday", "2024-05-10", "2024-05-11"));
    // Ends at the first instant of May: outside.
    api.add_event("work", fake_all_day_event("w7", "April", "2024-04-30", "2024-05-01"));

    api.add_event("off", fake_all_day_event("o1", "Never read", "2024-05-02", "2024-05-03"));

    api.add_event("home", fake_all_day_event("h1", "June first", "2024-06-01", "2024-06-02"));
    Json untitled = fake_timed_event("h2", "", "2024-05-10T09:00:00+02:00", "2024-05-10T09:30:00+02:00");
    // The helper writes a summary even for an empty title, so the member is erased to get the
    // "Untitled event" fallback.
    untitled.erase("summary");
    api.add_event("home", untitled);
    // An event without any start is skipped and the rest of the month is still answered. For an
    // updated event the same gap is an error.
    Json startless = {{"id", "h3"}, {"summary", "No start"}, {"start", Json::object()}};
    api.add_event("home", startless);
    // Starts at the same text as h2 and w1. The expected order puts Planning before Untitled
    // event, and of the two Planning events the one from "work" first, as in the calendar list.
    api.add_event("home", fake_timed_event("h4", "Planning", "2024-05-10T09:00:00+02:00", "2024-05-10T09:45:00+02:00"));
  }
};

}  // namespace

TEST(CalendarList, EveryPageInOrderWithTheFixedQuery) {
  CalendarApiFixture f;
  // One calendar per list page. Of the five added below, "hidden" and "busy" are not served, so
  // three pages remain: the first, o1 and o2.
  f.api.set_page_size(1, 2);
  f.api.add_calendar({{"id", "a"}, {"summary", "A"}, {"backgroundColor", "#111111"}, {"primary", true}});
  // An empty override still counts as given, so the name is "" and not "B". A null selected reads
  // as true, and members that are not needed are ignored.
  f.api.add_calendar({{"id", "b"}, {"summaryOverride", ""}, {"summary", "B"}, {"selected", nullptr},
                      {"hidden", false}, {"foregroundColor", "#000000"}, {"defaultReminders", Json::array()}});
  f.api.add_calendar({{"id", "hidden"}, {"summary", "H"}, {"hidden", true}});
  // Free/busy access ranks below the minAccessRole=reader of the query.
  f.api.add_calendar({{"id", "busy"}, {"accessRole", "freeBusyReader"}});
  // Has neither summary nor override, so it is named "Google Calendar". The plain list keeps it
  // although it is not selected.
  f.api.add_calendar({{"id", "c"}, {"selected", false}, {"primary", false}});

  auto list = list_google_calendars(f.app, f.state);
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_EQ(serialize_calendar_summaries(*list),
            R"([{"id":"a","name":"A","color":"#111111","selected":true,"primary":true},)"
            R"({"id":"b","name":"","color":null,"selected":true,"primary":false},)"
            R"({"id":"c","name":"Google Calendar","color":null,"selected":false,"primary":false}])");

  EXPECT_EQ(f.targets(), (std::vector<std::string>{kListTarget, kListTarget + "&pageToken=o1",
                                                   kListTarget + "&pageToken=o2"}));
  // Every page request carries the token, not just the first, and a read has neither body nor
  // content type.
  for (const auto& r : f.google.requests()) {
    EXPECT_EQ(r.header("authorization"), "Bearer fake-calendar-token");
    EXPECT_EQ(r.body, "");
    EXPECT_FALSE(r.has_header("content-type"));
  }
}

TEST(CalendarList, NoItemsIsAnEmptyList) {
  CalendarApiFixture f;
  auto list = list_google_calendars(f.app, f.state);
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_EQ(serialize_calendar_summaries(*list), "[]");
}

TEST(CalendarList, AFailedLaterPageFailsTheWholeList) {
  CalendarApiFixture f;
  f.api.set_page_size(1, 2);
  f.api.add_calendar({{"id", "a"}});
  f.api.add_calendar({{"id", "b"}});
  // Replies queued here are used in order: a good first page that points to o1, then a 500 for the
  // second.
  f.api.fail_next("", FakeReply::json(200, R"({"items":[{"id":"a"}],"nextPageToken":"o1"})"));
  f.api.fail_next("", google_error_reply(500));
  auto list = list_google_calendars(f.app, f.state);
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error(), google_status_error(kListCalendarsOperation, 500, google_error_body(500)));
  // The failed page is not asked for again, and the calendar already read is not answered.
  EXPECT_EQ(f.google.request_count(), 2u);

  // A page that does not read is the parse form with the reader's message and place.
  f.api.fail_next("", FakeReply::json(200, R"({"items":[{"summary":"no id"}]})"));
  auto bad = list_google_calendars(f.app, f.state);
  ASSERT_FALSE(bad.ok());
  // Column 29 is the closing brace of the item, where the missing id becomes certain: 10
  // characters up to the bracket, then 19 for the item.
  EXPECT_EQ(bad.error(), std::string(kListCalendarsOperation) + "：响应解析失败：missing field `id` at line 1 column 29");
}

TEST(CalendarList, WithoutATokenNothingIsAskedOfTheCalendar) {
  CalendarApiFixture f;
  // Without this the cached token would be used and the scripted token endpoint would not be
  // asked.
  ASSERT_TRUE(invalidate_cached_access_token(f.state).ok());
  f.google.script("POST", "/token", google_error_reply(500));
  // Asking for a token directly gives the expected error text, so the test does not repeat its
  // wording.
  auto expected = get_valid_access_token(f.app, f.state);
  ASSERT_FALSE(expected.ok());
  // Forgets the request made just above, so the loop at the end looks only at the two calendar
  // calls.
  f.google.clear_requests();

  auto list = list_google_calendars(f.app, f.state);
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error(), expected.error());
  auto events = list_month_calendar_events(f.app, f.state, "not a month", std::nullopt);
  ASSERT_FALSE(events.ok());
  EXPECT_EQ(events.error(), expected.error());  // the token error, not the month's
  // Requests to the token endpoint are fine here; only calendar paths are ruled out.
  for (const auto& r : f.google.requests()) EXPECT_EQ(r.path.rfind("/calendar/", 0), std::string::npos) << r.target;
}

TEST(MonthEvents, SelectedCalendarsEveryPageSortedByStartText) {
  MonthFixture f;
  // No id list means the selected calendars. An empty list is something else and means none.
  auto events = list_month_calendar_events(f.app, f.state, "2024-05", std::nullopt);
  ASSERT_TRUE(events.ok()) << events.error();
  // Text order, not instant order: 08:00Z sorts before 09:00+02:00 (07:00Z), and the
  // all-day events of a day come before its timed ones.
  EXPECT_EQ(rows(*events), (std::vector<Row>{
                               {"2024-05-10", "Holiday", "work"},
                               {"2024-05-10T08:00:00Z", "Review", "work"},
                               {"2024-05-10T09:00:00+02:00", "Planning", "work"},
                               {"2024-05-10T09:00:00+02:00", "Planning", "home"},
                               {"2024-05-10T09:00:00+02:00", "Untitled event", "home"},
                               {"2024-06-01", "June first", "home"},
                               {"2024-06-01T01:00:00+02:00", "Night", "work"},
                           }));
  EXPECT_EQ(serialize_calendar_event((*events)[0]),
            R"({"id":"w6","calendar_id":"work","calendar_name":"My work","title":"Holiday","description":null,)"
            R"("location":null,"start":"2024-05-10","end":"2024-05-11","all_day":true,"color":"#0b8043"})");
  // The calendar has no backgroundColor, so the colour is null and not a default.
  EXPECT_EQ(serialize_calendar_event((*events)[3]),
            R"({"id":"h4","calendar_id":"home","calendar_name":"Home","title":"Planning","description":null,)"
            R"("location":null,"start":"2024-05-10T09:00:00+02:00","end":"2024-05-10T09:45:00+02:00",)"
            R"("all_day":false,"color":null})");

  // The list, then every page of each chosen calendar in list order; never "off".
  EXPECT_EQ(f.targets(), (std::vector<std::string>{
                             kListTarget,
                             kListTarget + "&pageToken=o2",
                             events_target("work"),
                             events_target("work", kMayQuery + "&pageToken=o2"),
                             events_target("work", kMayQuery + "&pageToken=o4"),
                             events_target("home"),
                             events_target("home", kMayQuery + "&pageToken=o2"),
                         }));
}

TEST(MonthEvents, GivenCalendarIdsChooseInListOrderOnce) {
  // The ids act as a filter on the list: {"home", "off", "home", "nowhere"} reads "off" and then
  // "home", once each. A named calendar is read even if it is not selected, an unknown id is
  // dropped without an error, and "HOME" does not match "home".
  struct Case {
    std::vector<std::string> ids;
    std::vector<std::string> calendars_read;
  } cases[] = {
      {{"home", "off", "home", "nowhere"}, {"off", "home"}},
      {{"HOME", "nowhere"}, {}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    MonthFixture f;
    // Large enough for each calendar to fit on one page, so every calendar read shows up as
    // exactly one path.
    f.api.set_page_size(10, 10);
    auto events = list_month_calendar_events(f.app, f.state, "2024-05", c.ids);
    ASSERT_TRUE(events.ok()) << events.error();
    std::vector<std::string> read;
    for (const auto& r : f.google.requests())
      if (r.path.find("/events") != std::string::npos) read.push_back(r.path);
    // A set, because a calendar may answer several events and only their origin matters here.
    std::set<std::string> answered;
    for (const auto& e : *events) answered.insert(e.calendar_id);
    std::vector<std::string> want;
    for (const auto& id : c.calendars_read) want.push_back("/calendar/v3/calendars/" + id + "/events");
    EXPECT_EQ(read, want);
    EXPECT_EQ(f.targets().front(), kListTarget);  // the list is read even for no ids
    EXPECT_EQ(answered, std::set<std::string>(c.calendars_read.begin(), c.calendars_read.end()));
  }
}

// Events are not merged by id: the same id in two calendars stays two answers, each with the name
// and colour of its own calendar.
TEST(MonthEvents, AnEventInTwoCalendarsIsAnsweredForEach) {
  CalendarApiFixture f;
  f.api.add_calendar({{"id", "a"}, {"summary", "A"}, {"backgroundColor", "#aaaaaa"}});
  f.api.add_calendar({{"id", "b"}, {"summary", "B"}});
  Json shared = fake_timed_event("same", "Shared", "2024-05-02T10:00:00Z", "2024-05-02T11:00:00Z", "UTC");
  f.api.add_event("a", shared);
  f.api.add_event("b", shared);
  auto events = list_month_calendar_events(f.app, f.state, "2024-05", std::nullopt);
  ASSERT_TRUE(events.ok()) << events.error();
  ASSERT_EQ(events->size(), 2u);
  // Joins id, name and colour into one text; "-" stands for no colour.
  EXPECT_EQ(((*events)[0].calendar_id + (*events)[0].calendar_name + (*events)[0].color.value_or("-")), "aA#aaaaaa");
  EXPECT_EQ(((*events)[1].calendar_id + (*events)[1].calendar_name + (*events)[1].color.value_or("-")), "bB-");
}

TEST(MonthEvents, MonthTextsAndTheirBoundsOnTheWire) {
  // The accepted forms are wider than YYYY-MM: "+2024-+5-17" reads as May 2024, with plus signs
  // allowed and the third part ignored, and year 5 is padded to 0005. The refused ones each have
  // their own text, for a missing part, an empty number, a bad digit, a month out of range and a
  // year too large.
  struct Case {
    std::string month;
    std::string error;     // empty: read
    std::string time_min;  // form-encoded as sent
    std::string time_max;
  } cases[] = {
      {"2024-12", "", "2024-12-01T00%3A00%3A00Z", "2025-01-01T00%3A00%3A00Z"},
      {"+2024-+5-17", "", "2024-05-01T00%3A00%3A00Z", "2024-06-01T00%3A00%3A00Z"},
      {"5-01", "", "0005-01-01T00%3A00%3A00Z", "0005-02-01T00%3A00%3A00Z"},
      // The largest year: December's upper bound lies in the next year, past 32 bits.
      {"2147483647-12", "", "2147483647-12-01T00%3A00%3A00Z", "2147483648-01-01T00%3A00%3A00Z"},
      {"2024", std::string(kMonthFormatText), "", ""},
      {"2024-", std::string(kIntegerEmptyText), "", ""},
      {" 2024-05", std::string(kIntegerInvalidDigitText), "", ""},
      {"2024-13", std::string(kMonthRangeText), "", ""},
      {"21474836480-01", std::string(kIntegerTooLargeText), "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.month);
    CalendarApiFixture f;
    f.api.add_calendar({{"id", "a"}});
    auto events = list_month_calendar_events(f.app, f.state, c.month, std::nullopt);
    if (!c.error.empty()) {
      ASSERT_FALSE(events.ok());
      EXPECT_EQ(events.error(), c.error);
      // The month is checked before the calendar list is requested, so a bad text costs no
      // request.
      EXPECT_EQ(f.google.request_count(), 0u);
      continue;
    }
    ASSERT_TRUE(events.ok()) << events.error();
    auto sent = f.targets();
    // The list plus one page of events; the calendar is empty, so no further page follows.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], events_target("a", "singleEvents=true&orderBy=startTime&showDeleted=false&maxResults=250"
                                          "&timeMin=" + c.time_min + "&timeMax=" + c.time_max));
  }
}

TEST(MonthEvents, AFailingCalendarFailsTheWholeMonth) {
  MonthFixture f;
  f.api.set_page_size(10, 10);
  // The list, then "work" answers, then "home" is refused.
  f.google.script("GET", "/calendar/v3/calendars/home/events", google_error_reply(403));
  auto events = list_month_calendar_events(f.app, f.state, "2024-05", std::nullopt);
  ASSERT_FALSE(events.ok());
  EXPECT_EQ(events.error(), google_status_error(kListCalendarEventsOperation, 403, google_error_body(403)));

  // Removes the 403 so that the replies scripted next decide the outcome for "home".
  f.google.clear_scripts();
  f.google.script("GET", "/calendar/v3/calendars/home/events", FakeReply::json(200, R"({"items":null})"));
  // "work" comes first in the list, so its unreadable reply is the one that is reported.
  f.google.script("GET", "/calendar/v3/calendars/work/events",
                  FakeReply::json(200, R"({"items":[{"id":"x","start":{"date":5}}]})"));
  auto unread = list_month_calendar_events(f.app, f.state, "2024-05", std::nullopt);
  ASSERT_FALSE(unread.ok());
  // Column 37 is the digit 5 itself: 36 characters come before it in the reply.
  EXPECT_EQ(unread.error(), std::string(kListCalendarEventsOperation) +
                                "：响应解析失败：invalid type: integer `5`, expected a string at line 1 column 37");
}

TEST(MonthEvents, CalendarIdsAreEncodedAndDotIdsRefused) {
  CalendarApiFixture f;
  f.api.add_calendar({{"id", "work plan#1"}});
  f.api.add_event("work plan#1", fake_all_day_event("e", "E", "2024-05-03", "2024-05-04"));
  auto events = list_month_calendar_events(f.app, f.state, "2024-05", std::nullopt);
  ASSERT_TRUE(events.ok()) << events.error();
  ASSERT_EQ(events->size(), 1u);
  EXPECT_EQ((*events)[0].calendar_id, "work plan#1");
  // Form encoding is used even in the path: the space becomes a plus sign and # becomes %23. A raw
  // # would end the path and start a fragment.
  EXPECT_EQ(f.targets().back(), events_target("work+plan%231"));

  CalendarApiFixture g;
  // Encoding leaves dots as they are, and a path segment of ".." means the parent folder in a URL,
  // so such an id could address something else. It is refused instead.
  g.api.add_calendar({{"id", ".."}});
  auto refused = list_month_calendar_events(g.app, g.state, "2024-05", std::nullopt);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), google_dot_id_error(kListCalendarEventsOperation, ".."));
  // The id is known only from the list, so that request has been sent; the one for events has not.
  EXPECT_EQ(g.targets(), std::vector<std::string>{kListTarget});
}

// ---- one event ----

namespace {

constexpr const char* kEventPath = "/calendar/v3/calendars/work/events/ev1";

// One event with members that an update cannot set, such as attendees, organizer and reminders, so
// that their loss would be seen. Its times carry both an offset and a zone name, which a change of
// time treats differently.
struct EventFixture : CalendarApiFixture {
  EventFixture() {
    api.add_calendar({{"id", "work"}, {"summary", "Work"}});
    api.add_event("work", Json{{"id", "ev1"},
                               {"summary", "Old"},
                               {"description", "Keep"},
                               {"organizer", {{"email", "w@example.com"}, {"displayName", "Team"}}},
                               {"start", {{"dateTime", "2024-05-01T10:00:00+08:00"}, {"timeZone", "Europe/Berlin"}}},
                               {"end", {{"dateTime", "2024-05-01T11:00:00+08:00"}, {"timeZone", "Europe/Berlin"}}},
                               {"attendees", Json::array({{{"email", "z@example.com"}, {"responseStatus", "accepted"}}})},
                               {"reminders", {{"useDefault", true}}}});
  }
  // Addresses the event without asking for a change; each test fills in what it needs.
  static UpdateCalendarEventInput input() {
    UpdateCalendarEventInput in;
    in.calendar_id = "work";
    in.event_id = "ev1";
    return in;
  }
};

}  // namespace

TEST(EventUpdate, WritesTheWholeEventBackWithSortedKeys) {
  EventFixture f;
  auto in = EventFixture::input();
  in.title = "New";
  auto event = update_google_calendar_event(f.app, f.state, in);
  ASSERT_TRUE(event.ok()) << event.error();

  EXPECT_EQ(f.targets(), (std::vector<std::string>{std::string("GET ") + kEventPath,
                                                   std::string("PUT ") + kEventPath}));
  auto get = f.sent("GET")[0], put = f.sent("PUT")[0];
  EXPECT_EQ(get.body, "");
  EXPECT_EQ(put.header("authorization"), "Bearer fake-calendar-token");
  EXPECT_EQ(put.header("content-type"), "application/json");
  // A PUT replaces the whole resource, so members that were not changed must be sent back too, or
  // the server would lose them. Keys are sorted at every depth: displayName comes before email
  // although it was added after it.
  EXPECT_EQ(put.body,
            R"({"attendees":[{"email":"z@example.com","responseStatus":"accepted"}],"description":"Keep",)"
            R"("end":{"dateTime":"2024-05-01T11:00:00+08:00","timeZone":"Europe/Berlin"},"id":"ev1",)"
            R"("organizer":{"displayName":"Team","email":"w@example.com"},"reminders":{"useDefault":true},)"
            R"("start":{"dateTime":"2024-05-01T10:00:00+08:00","timeZone":"Europe/Berlin"},"summary":"New"})");
  // An update does not read the calendar list, so the calendar name is taken from the organizer
  // ("Team", not "Work") and there is no colour.
  EXPECT_EQ(serialize_calendar_event(*event),
            R"({"id":"ev1","calendar_id":"work","calendar_name":"Team","title":"New","description":"Keep",)"
            R"("location":null,"start":"2024-05-01T10:00:00+08:00","end":"2024-05-01T11:00:00+08:00",)"
            R"("all_day":false,"color":null})");
  EXPECT_EQ(f.api.event("work", "ev1")->at("summary"), "New");
}

TEST(EventUpdate, DayAndTimeChangesAsWritten) {
  // A day without a time makes an all-day event whose end is the next day, since the end is
  // exclusive: 2024-12-31 ends on 2025-01-01. A time without a day keeps the event's own day and
  // lasts 30 minutes whatever its old length, so 23:45 ends at 00:15 on 2 May. The old offset is
  // dropped and the zone name stays.
  struct Case {
    std::optional<std::string> date, time;
    std::string start, end;  // the members written, compact
  } cases[] = {
      {"2024-05-03", std::nullopt, R"({"date":"2024-05-03"})", R"({"date":"2024-05-04"})"},
      {"2024-12-31", "  ", R"({"date":"2024-12-31"})", R"({"date":"2025-01-01"})"},
      {std::nullopt, "23:45", R"({"dateTime":"2024-05-01T23:45:00","timeZone":"Europe/Berlin"})",
       R"({"dateTime":"2024-05-02T00:15:00","timeZone":"Europe/Berlin"})"},
      {"2024-02-29", "09:00", R"({"dateTime":"2024-02-29T09:00:00","timeZone":"Europe/Berlin"})",
       R"({"dateTime":"2024-02-29T09:30:00","timeZone":"Europe/Berlin"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date.value_or("-") + " " + c.time.value_or("-"));
    EventFixture f;
    auto in = EventFixture::input();
    in.date = c.date;
    in.time = c.time;
    auto event = update_google_calendar_event(f.app, f.state, in);
    ASSERT_TRUE(event.ok()) << event.error();
    Json body = Json::parse(f.sent("PUT").at(0).body);
    EXPECT_EQ(to_json_text(body["start"]), c.start);
    EXPECT_EQ(to_json_text(body["end"]), c.end);
    EXPECT_EQ(body["summary"], "Old");
    // All-day unless a real time was given. The blank time "  " has no colon, so it counts as
    // none.
    EXPECT_EQ(event->all_day, !c.time || c.time->find(':') == std::string::npos);
  }
}

TEST(EventUpdate, RefusedDayOrTimeCostsOneReadAndNoWrite) {
  // Leading white space in the day is refused, 24:00 is not a time, and month 13 has its own text
  // with or without a time.
  struct Case {
    std::optional<std::string> date, time;
    std::string_view error;
  } cases[] = {
      {" 2024-05-01", std::nullopt, kEventDateFormatText},
      {"2024-05-01", "24:00", kEventTimeFormatText},
      {"2024-13-01", "23:45", kEventDateMonthText},
      {"2024-13-01", std::nullopt, kEventDateMonthText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.error));
    EventFixture f;
    auto in = EventFixture::input();
    in.date = c.date;
    in.time = c.time;
    auto event = update_google_calendar_event(f.app, f.state, in);
    ASSERT_FALSE(event.ok());
    EXPECT_EQ(event.error(), c.error);
    // The day and time are checked only after the event has been read, so one GET goes out. The
    // PUT must not follow.
    EXPECT_EQ(f.targets(), std::vector<std::string>{std::string("GET ") + kEventPath});
    EXPECT_EQ(f.api.event("work", "ev1")->at("summary"), "Old");
  }
}

TEST(EventUpdate, ReadAndWriteFailuresInTheirOperationsForms) {
  const std::string read_op(kReadCalendarEventOperation), write_op(kUpdateCalendarEventOperation);
  struct Case {
    const char* name;
    std::string method;
    FakeReply reply;
    std::string error;
    // How many writes were sent: 0 when the read already failed, 1 when the write itself was
    // answered badly.
    std::size_t puts;
  } cases[] = {
      {"gone", "GET", google_error_reply(404), google_status_error(read_op, 404, google_error_body(404)), 0},
      {"not json", "GET", FakeReply::json(200, "{\"id\":"),
       read_op + "：响应解析失败：EOF while parsing a value at line 1 column 6", 0},
      {"not an object", "GET", FakeReply::json(200, "[1]"), "", 0},
      {"write refused", "PUT", google_error_reply(500), google_status_error(write_op, 500, google_error_body(500)), 1},
      {"write reply unread", "PUT", FakeReply::json(200, R"({"summary":"x"})"),
       write_op + "：响应解析失败：missing field `id` at line 1 column 15", 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EventFixture f;
    // Bound to the method, so a case for PUT lets the read before it succeed.
    f.api.fail_next(c.method, c.reply);
    auto in = EventFixture::input();
    in.title = "New";
    auto event = update_google_calendar_event(f.app, f.state, in);
    ASSERT_FALSE(event.ok());
    // An empty expected text means that only the beginning is compared, leaving the reader's
    // wording for a wrong type open.
    if (c.error.empty())
      EXPECT_EQ(event.error().rfind(read_op + "：响应解析失败：", 0), 0u) << event.error();
    else
      EXPECT_EQ(event.error(), c.error);
    EXPECT_EQ(f.sent("PUT").size(), c.puts);
  }
}

TEST(EventUpdate, AReplyWithoutStartFailsThoughGoogleStoredIt) {
  EventFixture f;
  // Changes the reply alone; the fake has already stored the event as sent.
  f.api.alter_put_reply([](Json& reply) { reply.erase("start"); });
  auto in = EventFixture::input();
  in.title = "Stored";
  auto event = update_google_calendar_event(f.app, f.state, in);
  ASSERT_FALSE(event.ok());
  EXPECT_EQ(event.error(), event_missing_start_error());
  // An error here does not mean that nothing was written. The caller is told of a failure while
  // the new title is in place.
  EXPECT_EQ(f.api.event("work", "ev1")->at("summary"), "Stored");
}

TEST(EventAddress, IdsEncodedAndDotIdsRefusedBeforeAnyRequest) {
  // The slash must become %2F, or it would split the id into two path segments. The é is sent as
  // its two UTF-8 bytes, %C3%A9, and ~ is encoded as well.
  EXPECT_EQ(*build_event_url("https://h/calendar/v3", kDeleteCalendarEventOperation, "work plan#1", "e/1~é"),
            "https://h/calendar/v3/calendars/work+plan%231/events/e%2F1%7E%C3%A9");

  EventFixture f;
  f.api.add_calendar({{"id", "work plan#1"}});
  // These four marks are the ones that form encoding leaves alone, so the id appears unchanged in
  // both targets.
  f.api.add_event("work plan#1", fake_all_day_event("e*-._", "E", "2024-05-03", "2024-05-04"));
  auto in = EventFixture::input();
  in.calendar_id = "work plan#1";
  in.event_id = "e*-._";
  in.title = "T";
  ASSERT_TRUE(update_google_calendar_event(f.app, f.state, in).ok());
  EXPECT_EQ(f.targets(), (std::vector<std::string>{"GET /calendar/v3/calendars/work+plan%231/events/e*-._",
                                                   "PUT /calendar/v3/calendars/work+plan%231/events/e*-._"}));
  // From here on any request counts against the check at the end.
  f.google.clear_requests();

  // The update has the dot id in the event's place, the deletion in the calendar's, so both parts
  // of the address are covered. The update fails under the read operation's name, because its GET
  // address is built first.
  for (std::string dot : {".", ".."}) {
    in.calendar_id = "work";
    in.event_id = dot;
    auto update = update_google_calendar_event(f.app, f.state, in);
    ASSERT_FALSE(update.ok());
    EXPECT_EQ(update.error(), google_dot_id_error(kReadCalendarEventOperation, dot));
    auto removal = delete_google_calendar_event(f.app, f.state, dot, "ev1");
    ASSERT_FALSE(removal.ok());
    EXPECT_EQ(removal.error(), google_dot_id_error(kDeleteCalendarEventOperation, dot));
  }
  EXPECT_EQ(f.google.request_count(), 0u);
}

TEST(EventDeletion, DeletesOnceThenTheStatusFormOfGone) {
  EventFixture f;
  ASSERT_TRUE(delete_google_calendar_event(f.app, f.state, "work", "ev1").ok());
  EXPECT_FALSE(f.api.event("work", "ev1"));
  auto sent = f.sent("DELETE");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, kEventPath);  // no query
  EXPECT_EQ(sent[0].body, "");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer fake-calendar-token");

  auto again = delete_google_calendar_event(f.app, f.state, "work", "ev1");
  ASSERT_FALSE(again.ok());
  // The prefix ends with the opening brace of the reply, which shows that the server's body
  // follows the status text.
  EXPECT_EQ(again.error().rfind(std::string(kDeleteCalendarEventOperation) + "：HTTP 410 Gone，{", 0), 0u)
      << again.error();
  // The server's own explanation must stay in the error that the caller sees.
  EXPECT_NE(again.error().find("Resource has been deleted"), std::string::npos);
  EXPECT_EQ(f.sent("DELETE").size(), 2u);  // nothing retried
}
