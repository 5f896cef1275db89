/*
 * Talks to the Google Calendar API to list calendars, list a month of events, and update or delete
 * one event. The operations called with the account state open a session, whose access token and
 * client serve all their requests, and hand back the first failure. The month view reads the
 * calendar list, then the events of each chosen calendar, and sorts them together. An update reads
 * the event, edits its JSON and writes the whole document back, while a delete is a single
 * request.
 */
#include "google_tasks/calendar_api.hpp"

#include <utility>

#include "common/json_reader.hpp"
#include "google_tasks/calendar_time.hpp"
#include "core/app.hpp"

namespace ardun {

namespace {

const std::string& calendar_base(App& app) { return app.config().google.calendar_base; }

}  // namespace

// Takes an open session so the month view can read the list and the events with the same access
// token.
Result<std::vector<GoogleCalendarListItem>> fetch_google_calendar_list(App& app, GoogleSession& session) {
  GoogleListing listing{kListCalendarsOperation,
                        calendar_base(app) + "/users/me/calendarList",
                        {{"showHidden", "false"}, {"minAccessRole", "reader"}, {"maxResults", "100"}}};
  return read_google_pages(session, listing, calendar_list_response_record(),
                           [](GoogleCalendarListItem item) { return item; });
}

Result<std::vector<CalendarSummary>> list_google_calendars(App& app, GoogleTasksState& state) {
  ARDUN_ASSIGN(GoogleSession session, open_google_session(app, state));
  ARDUN_ASSIGN(auto items, fetch_google_calendar_list(app, session));
  return calendar_summaries(items);
}

Result<std::vector<CalendarEvent>> list_month_calendar_events(App& app, GoogleTasksState& state,
                                                              std::string_view month,
                                                              const std::optional<std::vector<std::string>>& calendar_ids) {
  ARDUN_ASSIGN(GoogleSession session, open_google_session(app, state));
  // Checked ahead of the first listing, so a malformed month costs no calendar request.
  ARDUN_ASSIGN(CalendarMonth parsed, parse_calendar_month(month));
  const MonthBounds bounds = month_bounds(parsed);
  ARDUN_ASSIGN(auto calendars, fetch_google_calendar_list(app, session));

  std::vector<CalendarEvent> events;
  for (const ChosenCalendar& calendar : choose_calendars(calendars, calendar_ids)) {
    // One unusable id or failed listing ends the whole call: a partial month is never returned.
    ARDUN_ASSIGN(std::string id, google_path_id(kListCalendarEventsOperation, calendar.id));
    // Google accepts ordering by start time only with singleEvents on, which also turns a
    // recurring event into its separate occurrences.
    GoogleListing listing{kListCalendarEventsOperation,
                          calendar_base(app) + "/calendars/" + id + "/events",
                          {{"singleEvents", "true"},
                           {"orderBy", "startTime"},
                           {"showDeleted", "false"},
                           {"maxResults", "250"},
                           {"timeMin", bounds.timeMin},
                           {"timeMax", bounds.timeMax}}};
    // Items are kept or dropped page by page (cancelled, no start), so the listing
    // yields one vector per item and the kept ones are collected here.
    ARDUN_ASSIGN(auto kept, read_google_pages(session, listing, calendar_events_response_record(),
                                              [&](GoogleCalendarEventItem item) {
                                                // Wraps the item in a one-item page so
                                                // append_page_events applies its own keep-or-drop
                                                // rule. A dropped item leaves this vector empty.
                                                std::vector<CalendarEvent> one;
                                                CalendarEventsResponse page;
                                                page.items.emplace().push_back(std::move(item));
                                                append_page_events(std::move(page), calendar, one);
                                                return one;
                                              }));
    for (auto& one : kept)
      for (auto& event : one) events.push_back(std::move(event));
  }
  // Each listing is ordered only within its own calendar, so the joined list needs its own sort.
  sort_calendar_events(events);
  return events;
}

// Both ids go through google_path_id before they are joined, so the ids "a" and "b" end as
// /calendars/a/events/b after the base.
Result<std::string> build_event_url(std::string_view base, std::string_view operation, std::string_view calendar_id,
                                    std::string_view event_id) {
  ARDUN_ASSIGN(std::string calendar, google_path_id(operation, calendar_id));
  ARDUN_ASSIGN(std::string event, google_path_id(operation, event_id));
  return std::string(base) + "/calendars/" + calendar + "/events/" + event;
}

Result<CalendarEvent> update_google_calendar_event(App& app, GoogleTasksState& state,
                                                   const UpdateCalendarEventInput& input) {
  // Built before the session is opened, so an unusable id fails without asking for a token. The
  // same address serves the read and the write.
  ARDUN_ASSIGN(std::string url,
               build_event_url(calendar_base(app), kReadCalendarEventOperation, input.calendar_id, input.event_id));
  ARDUN_ASSIGN(GoogleSession session, open_google_session(app, state));

  auto read = google_api_request("GET", url, session.access_token, {});
  ARDUN_ASSIGN(std::string body, read_google_reply(session.client, read, kReadCalendarEventOperation));
  // Read as free JSON rather than into a record: PUT replaces the whole event, and a record would
  // lose the members it has no field for.
  auto fetched = json::read_text(body, json::any);
  if (!fetched.ok()) return err(google_parse_error(kReadCalendarEventOperation, fetched.error()));

  // A bad day or time fails here, after one read and before any write.
  ARDUN_ASSIGN(Json edited, apply_calendar_event_update(std::move(*fetched), input));
  auto write = google_api_request("PUT", url, session.access_token, {}, edited);
  ARDUN_ASSIGN(GoogleCalendarEventItem reply, read_google_record(session.client, write, kUpdateCalendarEventOperation,
                                                                 google_calendar_event_item_record()));
  return updated_calendar_event(std::move(reply), edited, input);
}

Status delete_google_calendar_event(App& app, GoogleTasksState& state, std::string calendar_id,
                                    std::string event_id) {
  // As in the update, an id that cannot be placed in the address fails here, before a token is
  // fetched.
  ARDUN_ASSIGN(std::string url, build_event_url(calendar_base(app), kDeleteCalendarEventOperation,
                                                std::move(calendar_id), std::move(event_id)));
  ARDUN_ASSIGN(GoogleSession session, open_google_session(app, state));
  auto request = google_api_request("DELETE", std::move(url), session.access_token, {});
  return send_google_request(session.client, request, kDeleteCalendarEventOperation);
}

}  // namespace ardun
