// The Google Calendar commands from outside the host, with a signed-in account in a
// credentials file and the token endpoint, user information and Calendar API faked.
#include <gtest/gtest.h>

#include <fstream>

#include "common/crypto.hpp"
#include "fakes/fake_calendar_api.hpp"
#include "fakes/fake_google.hpp"
#include "support/headless_host.hpp"
#include "support/signed_in_credentials.hpp"
#include "support/scoped_env.hpp"

namespace ardun::testing {
namespace {



// The order of the members matters. They are built from top to bottom and destroyed in reverse, so
// the host goes first, while the fakes it talks to, the directory with its credentials and the
// environment settings still exist.
struct CalendarHost {
  ScopedEnv id{"GOOGLE_TASKS_CLIENT_ID", std::nullopt};
  ScopedEnv secret{"GOOGLE_TASKS_CLIENT_SECRET", std::nullopt};
  TempDir dir;
  FakeGoogle google;
  FakeCalendarApi api{google};
  // Held by pointer because the host can only start once the constructor body has written the
  // credentials file and filled the fakes.
  std::unique_ptr<HeadlessHost> host;

  CalendarHost() {
    auto file = dir.path() / "credentials.json";
    write_signed_in_credentials(
        file, R"({"sub":"sub-1","name":"Ada","email":"ada@example.com","picture":"https://pictures.example/ada"})");
    // The sub in the user information equals the one in the credentials file, so the refreshed
    // token belongs to the stored account. expires_in is long enough for one token to serve a
    // whole test.
    google.script("POST", "/token",
                  FakeReply::json(200, R"({"access_token":"fake-calendar-token","expires_in":3599,"token_type":"Bearer"})"));
    google.script("GET", "/v1/userinfo", FakeReply::json(200, R"({"sub":"sub-1","name":"Ada","email":"ada@example.com"})"));

    // The two calendars differ in what they leave out. "work" has no selected member and is listed
    // as selected; "off" has no colour or primary member and is listed with null and false.
    api.add_calendar({{"id", "work"}, {"summary", "Work"}, {"backgroundColor", "#0b8043"}, {"primary", true}});
    api.add_calendar({{"id", "off"}, {"summary", "Off"}, {"selected", false}});
    api.add_event("work", fake_timed_event("ev1", "Standup", "2024-05-02T09:00:00+02:00", "2024-05-02T09:15:00+02:00"));
    api.add_event("work", fake_all_day_event("ev2", "Trip", "2024-05-02", "2024-05-04"));
    api.add_event("off", fake_all_day_event("ev3", "Elsewhere", "2024-05-03", "2024-05-04"));

    // The host is started last: the address of the fake and the path of the credentials file are
    // passed to it as arguments.
    host = std::make_unique<HeadlessHost>(
        std::vector<std::string>{"--google-base", google.base_url(), "--credentials", file.string()});
  }

  // Counts calls to the Calendar API only. Token and user information requests go to other paths
  // and are left out, so a refresh doesn't disturb a check for zero.
  std::size_t calendar_requests(const std::string& method) {
    std::size_t n = 0;
    // The comparison yields 0 or 1, which is added to the count. rfind with position 0 can match
    // only at the start, so it works as a prefix test.
    for (const auto& r : google.requests()) n += r.method == method && r.path.rfind("/calendar/v3/", 0) == 0;
    return n;
  }
};

// The defaults describe the account as CalendarHost signs it in. Passing another generation or sub
// makes a context that the host must refuse.
Json context(std::uint64_t generation = 0, const char* sub = "sub-1") {
  return {{"google_data_sub", sub}, {"account_generation", generation}};
}

// The steps build on each other: the update changes ev1 and the deletion removes ev2, and the last
// read depends on both.
TEST(CalendarCommands, ListMonthUpdateAndDeleteThroughTheHost) {
  CalendarHost t;
  ASSERT_TRUE(t.host->ready());
  HeadlessHost& host = *t.host;

  HostReply lists = host.invoke("main", "google_calendar_lists");
  ASSERT_TRUE(lists.ok) << lists.error;
  EXPECT_EQ(lists.value_text,
            R"([{"id":"work","name":"Work","color":"#0b8043","selected":true,"primary":true},)"
            R"({"id":"off","name":"Off","color":null,"selected":false,"primary":false}])");

  // With null for calendarIds the selected calendars are read, so ev3 in "off" is missing although
  // it falls in May. The all-day trip comes before the timed event of the same date, even though
  // it was added later.
  HostReply month = host.invoke("quick-add", "google_calendar_events", {{"month", "2024-05"}, {"calendarIds", nullptr}});
  ASSERT_TRUE(month.ok) << month.error;
  EXPECT_EQ(month.value_text,
            R"([{"id":"ev2","calendar_id":"work","calendar_name":"Work","title":"Trip","description":null,)"
            R"("location":null,"start":"2024-05-02","end":"2024-05-04","all_day":true,"color":"#0b8043"},)"
            R"({"id":"ev1","calendar_id":"work","calendar_name":"Work","title":"Standup","description":null,)"
            R"("location":null,"start":"2024-05-02T09:00:00+02:00","end":"2024-05-02T09:15:00+02:00",)"
            R"("all_day":false,"color":"#0b8043"}])");
  // Naming a calendar overrides its selection: "off" is read although it isn't selected, and
  // "work" is left out.
  HostReply named = host.invoke("main", "google_calendar_events", {{"month", "2024-05"}, {"calendarIds", {"off"}}});
  ASSERT_TRUE(named.ok) << named.error;
  ASSERT_EQ(named.value.size(), 1u);
  EXPECT_EQ(named.value[0]["id"], "ev3");

  // Only the date and time are sent, so the title has to come from the stored event. The new end
  // is 30 minutes after the start and crosses midnight, 23:45 to 00:15 on 2024-05-07; the event's
  // earlier length of 15 minutes isn't kept.
  HostReply updated = host.invoke(
      "main", "google_update_calendar_event",
      {{"input", {{"calendar_id", "work"}, {"event_id", "ev1"}, {"date", "2024-05-06"}, {"time", "23:45"}}},
       {"expectedContext", context()}});
  ASSERT_TRUE(updated.ok) << updated.error;
  // The answer to an update carries a general calendar name and no colour, unlike the month list,
  // so a caller can't use it to fill in those two values.
  EXPECT_EQ(updated.value_text,
            R"({"id":"ev1","calendar_id":"work","calendar_name":"Google Calendar","title":"Standup",)"
            R"("description":null,"location":null,"start":"2024-05-06T23:45:00","end":"2024-05-07T00:15:00",)"
            R"("all_day":false,"color":null})");
  // Google's side gets the local time without an offset, together with a named time zone. The
  // "+02:00" of the original start is gone.
  EXPECT_EQ(t.api.event("work", "ev1")->at("start"),
            Json({{"dateTime", "2024-05-06T23:45:00"}, {"timeZone", "Europe/Berlin"}}));

  HostReply deleted = host.invoke("main", "google_delete_calendar_event",
                                  {{"calendarId", "work"}, {"eventId", "ev2"}, {"expectedContext", context()}});
  ASSERT_TRUE(deleted.ok) << deleted.error;
  EXPECT_TRUE(deleted.value.is_null());
  // Looks into the fake itself, since a null reply alone wouldn't prove that the event was
  // removed.
  EXPECT_FALSE(t.api.event("work", "ev2"));

  // One refresh served every command; the events are read again on every call.
  EXPECT_EQ(t.google.requests_to("POST", "/token").size(), 1u);
  // Leaving out calendarIds works like null. One event remains: ev2 is deleted, ev3 is in the
  // unselected calendar, and ev1 shows its new start.
  HostReply again = host.invoke("main", "google_calendar_events", {{"month", "2024-05"}});
  ASSERT_TRUE(again.ok) << again.error;
  ASSERT_EQ(again.value.size(), 1u);
  EXPECT_EQ(again.value[0]["start"], "2024-05-06T23:45:00");
  EXPECT_EQ(host.close_stdin_and_wait().status, 0);
}

// Nothing may reach the Calendar API until the arguments are decoded and the context matches the
// signed-in account.
TEST(CalendarCommands, ArgumentsAndAccountRefusedBeforeAnyCalendarRequest) {
  CalendarHost t;
  ASSERT_TRUE(t.host->ready());
  HeadlessHost& host = *t.host;
  // Some rows also pin the order of the checks. The input with only a calendar_id lacks
  // expectedContext as well, but the missing event_id is reported first. For a list such as ["a",
  // 1] the error names the bad element, not the list. The two context rows differ from the account
  // in one value each, the generation 1 and the sub "sub-2".
  struct Case {
    const char* cmd;
    Json args;
    std::string error;
  } cases[] = {
      {"google_calendar_events", Json::object(), "command google_calendar_events missing required key month"},
      {"google_calendar_events", {{"month", 202405}},
       "invalid args `month` for command `google_calendar_events`: invalid type: integer `202405`, expected a string"},
      {"google_calendar_events", {{"month", "2024-05"}, {"calendarIds", {"a", 1}}},
       "invalid args `calendarIds` for command `google_calendar_events`: invalid type: integer `1`, expected a string"},
      {"google_calendar_events", {{"month", "2024-05"}, {"calendarIds", "a"}},
       "invalid args `calendarIds` for command `google_calendar_events`: invalid type: string \"a\", expected a "
       "sequence"},
      {"google_update_calendar_event", {{"input", nullptr}, {"expectedContext", context()}},
       "invalid args `input` for command `google_update_calendar_event`: invalid type: null, expected struct "
       "UpdateCalendarEventInput"},
      {"google_update_calendar_event", {{"input", {{"calendar_id", "work"}}}},
       "invalid args `input` for command `google_update_calendar_event`: missing field `event_id`"},
      {"google_update_calendar_event", {{"input", {{"calendar_id", "work"}, {"event_id", "ev1"}}}},
       "command google_update_calendar_event missing required key expectedContext"},
      {"google_update_calendar_event",
       {{"input", {{"calendar_id", "work"}, {"event_id", "ev1"}, {"title", "T"}}}, {"expectedContext", context(1)}},
       "ACCOUNT_CONTEXT_CHANGED"},
      {"google_delete_calendar_event", {{"eventId", "ev1"}}, "command google_delete_calendar_event missing required key calendarId"},
      {"google_delete_calendar_event", {{"calendarId", "work"}, {"expectedContext", context()}},
       "command google_delete_calendar_event missing required key eventId"},
      {"google_delete_calendar_event",
       {{"calendarId", "work"}, {"eventId", "ev1"}, {"expectedContext", context(0, "sub-2")}},
       "ACCOUNT_CONTEXT_CHANGED"},
  };
  for (const auto& c : cases) {
    // The arguments are added to any failure in this pass, because many rows use the same command.
    SCOPED_TRACE(c.args.dump());
    HostReply r = host.invoke("main", c.cmd, c.args);
    ASSERT_TRUE(r.received);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
  }
  // The sum covers reading, updating and deleting, so even a read made to prepare an update would
  // show up here.
  EXPECT_EQ(t.calendar_requests("GET") + t.calendar_requests("PUT") + t.calendar_requests("DELETE"), 0u);
  EXPECT_TRUE(t.api.event("work", "ev1"));

  // Errors of the month and of Google come back as the command's one error text.
  HostReply month = host.invoke("main", "google_calendar_events", {{"month", "2024-13"}});
  EXPECT_EQ(month.error, "月份必须在 01 到 12 之间");
  // The planted reply is used for the next DELETE. The context is valid this time, so the request
  // does go out, and the error joins the action, the status line and Google's body unchanged.
  t.api.fail_next("DELETE", FakeReply::json(404, R"({"error":{"code":404,"message":"Not Found"}})"));
  HostReply gone = host.invoke("main", "google_delete_calendar_event",
                               {{"calendarId", "work"}, {"eventId", "ev1"}, {"expectedContext", context()}});
  EXPECT_EQ(gone.error, "删除 Google Calendar 日程失败：HTTP 404 Not Found，{\"error\":{\"code\":404,\"message\":\"Not Found\"}}");
  EXPECT_EQ(host.close_stdin_and_wait().status, 0);
}

}  // namespace
}  // namespace ardun::testing
