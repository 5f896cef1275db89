/*
 * Decodes Google Calendar reply bodies through member tables, maps the decoded records to the
 * calendar and event records of the front end, and writes those as JSON text. A body goes from a
 * read function through the table of its type into a response struct; the mapping functions then
 * settle defaults and drop entries, and the serialize functions turn ordered JSON objects into
 * text. A table for an outer type fetches the table of its nested type by calling that type's
 * function. The tables are the only state kept between calls.
 */
#include "google_tasks/calendar_records.hpp"

namespace ardun {

// The three flags stay optional here, without defaults, because later steps read absence
// differently for each: an absent `hidden` counts as false, an absent `selected` as true.
const json::Record<GoogleCalendarListItem>& google_calendar_list_item_record() {
  using R = GoogleCalendarListItem;
  // The table is built once, on the first call, and the language guards that step against
  // concurrent callers. The returned reference stays valid until static objects are destroyed at
  // exit.
  static const json::Record<R> r{"GoogleCalendarListItem",
                                 {
                                     json::required_text("id", &R::id),
                                     json::optional_text("summary", &R::summary),
                                     json::optional_text("summaryOverride", &R::summaryOverride),
                                     json::optional_text("backgroundColor", &R::backgroundColor),
                                     json::optional_bool("hidden", &R::hidden),
                                     json::optional_bool("selected", &R::selected),
                                     json::optional_bool("primary", &R::primary),
                                 }};
  return r;
}

const json::Record<CalendarListResponse>& calendar_list_response_record() {
  using R = CalendarListResponse;
  // Calling the item table's function inside this initializer completes that static first, so it
  // is also destroyed after this one, whichever table a caller asks for first.
  static const json::Record<R> r{
      "CalendarListResponse",
      {
          json::optional("items", &R::items, json::array_of(json::record(google_calendar_list_item_record()))),
          json::optional_text("nextPageToken", &R::nextPageToken),
      }};
  return r;
}

// Which member is present tells an all-day event from a timed one. Both are optional, so a start
// with neither still decodes and is turned away later, in map_google_calendar_event.
const json::Record<GoogleCalendarDateTime>& google_calendar_date_time_record() {
  using R = GoogleCalendarDateTime;
  static const json::Record<R> r{"GoogleCalendarDateTime",
                                 {
                                     json::optional_text("date", &R::date),
                                     json::optional_text("dateTime", &R::dateTime),
                                 }};
  return r;
}

// `status` is read only to filter cancelled events and does not reach CalendarEvent. The table
// names just these members, which is why an update edits the raw JSON of the event: writing this
// record back would lose the time zone, the organizer and the rest.
const json::Record<GoogleCalendarEventItem>& google_calendar_event_item_record() {
  using R = GoogleCalendarEventItem;
  static const json::Record<R> r{
      "GoogleCalendarEventItem",
      {
          json::required_text("id", &R::id),
          json::optional_text("summary", &R::summary),
          json::optional_text("description", &R::description),
          json::optional_text("location", &R::location),
          json::optional_text("status", &R::status),
          json::optional("start", &R::start, json::record(google_calendar_date_time_record())),
          json::optional("end", &R::end, json::record(google_calendar_date_time_record())),
      }};
  return r;
}

// A page without `items` is no failure; append_page_events adds nothing for it. Google leaves
// `nextPageToken` out on the last page.
const json::Record<CalendarEventsResponse>& calendar_events_response_record() {
  using R = CalendarEventsResponse;
  static const json::Record<R> r{
      "CalendarEventsResponse",
      {
          json::optional("items", &R::items, json::array_of(json::record(google_calendar_event_item_record()))),
          json::optional_text("nextPageToken", &R::nextPageToken),
      }};
  return r;
}

Result<CalendarListResponse> read_calendar_list_response(std::string_view body) {
  return json::read_text(body, calendar_list_response_record());
}

Result<CalendarEventsResponse> read_calendar_events_response(std::string_view body) {
  return json::read_text(body, calendar_events_response_record());
}

Result<GoogleCalendarEventItem> read_google_calendar_event_item(std::string_view body) {
  return json::read_text(body, google_calendar_event_item_record());
}

std::string calendar_display_name(const GoogleCalendarListItem& item) {
  if (item.summaryOverride) return *item.summaryOverride;
  if (item.summary) return *item.summary;
  return std::string(kDefaultCalendarName);
}

CalendarSummary calendar_summary_from_item(const GoogleCalendarListItem& item) {
  // The values are matched to CalendarSummary's fields by position. `selected` and `primary` are
  // both bool, so swapping them here or in the struct would still compile.
  return CalendarSummary{item.id, calendar_display_name(item), item.backgroundColor, item.selected.value_or(true),
                         item.primary.value_or(false)};
}

// Unselected calendars stay in, with `selected` false, so this list can be longer than what
// choose_calendars picks when it is given no ids.
std::vector<CalendarSummary> calendar_summaries(const std::vector<GoogleCalendarListItem>& items) {
  std::vector<CalendarSummary> out;
  for (const auto& item : items)
    if (!item.hidden.value_or(false)) out.push_back(calendar_summary_from_item(item));
  return out;
}

// Takes its arguments by value and moves the texts out of them, so a caller that still needs them
// must pass copies.
std::optional<CalendarEvent> map_google_calendar_event(GoogleCalendarEventItem item, std::string calendar_id,
                                                       std::string calendar_name,
                                                       std::optional<std::string> color) {
  CalendarEvent e;
  if (!item.start) return std::nullopt;
  // `date` wins if both members are present, and only this branch sets `all_day`. An empty `date`
  // text still counts as present.
  if (item.start->date) {
    e.start = std::move(*item.start->date);
    e.all_day = true;
  } else if (item.start->dateTime) {
    e.start = std::move(*item.start->dateTime);
  } else {
    return std::nullopt;
  }
  // A missing end does not drop the event. For an all-day event Google's end date is the day after
  // the last one: an event on 2024-05-01 alone ends 2024-05-02, and that text is passed on as it
  // is.
  if (item.end) {
    if (item.end->dateTime)
      e.end = std::move(item.end->dateTime);
    else
      e.end = std::move(item.end->date);
  }
  e.id = std::move(item.id);
  e.calendar_id = std::move(calendar_id);
  e.calendar_name = std::move(calendar_name);
  // Only an absent summary gets the placeholder; an empty one stays an empty title.
  e.title = item.summary ? std::move(*item.summary) : std::string(kUntitledEventTitle);
  e.description = std::move(item.description);
  e.location = std::move(item.location);
  e.color = std::move(color);
  return e;
}

OrderedJson calendar_summary_json(const CalendarSummary& calendar) {
  // OrderedJson keeps insertion order, so the order of these assignments is the member order in
  // the text.
  OrderedJson j = OrderedJson::object();
  j["id"] = calendar.id;
  j["name"] = calendar.name;
  j["color"] = json_or_null<OrderedJson>(calendar.color);
  j["selected"] = calendar.selected;
  j["primary"] = calendar.primary;
  return j;
}

OrderedJson calendar_summaries_json(const std::vector<CalendarSummary>& calendars) {
  // Starting from an explicit array makes an empty list come out as [] and not as null.
  OrderedJson a = OrderedJson::array();
  for (const auto& c : calendars) a.push_back(calendar_summary_json(c));
  return a;
}

OrderedJson calendar_event_json(const CalendarEvent& event) {
  OrderedJson j = OrderedJson::object();
  j["id"] = event.id;
  j["calendar_id"] = event.calendar_id;
  j["calendar_name"] = event.calendar_name;
  j["title"] = event.title;
  j["description"] = json_or_null<OrderedJson>(event.description);
  j["location"] = json_or_null<OrderedJson>(event.location);
  j["start"] = event.start;
  j["end"] = json_or_null<OrderedJson>(event.end);
  // Tells the receiver which form `start` has: true goes with a plain day such as 2024-05-01,
  // false with a date-time.
  j["all_day"] = event.all_day;
  j["color"] = json_or_null<OrderedJson>(event.color);
  return j;
}

OrderedJson calendar_events_json(const std::vector<CalendarEvent>& events) {
  OrderedJson a = OrderedJson::array();
  for (const auto& e : events) a.push_back(calendar_event_json(e));
  return a;
}

std::string serialize_calendar_summaries(const std::vector<CalendarSummary>& calendars) {
  return to_json_text(calendar_summaries_json(calendars));
}

std::string serialize_calendar_event(const CalendarEvent& event) { return to_json_text(calendar_event_json(event)); }

std::string serialize_calendar_events(const std::vector<CalendarEvent>& events) {
  return to_json_text(calendar_events_json(events));
}

// Presence matters for the optional texts: "title": "" is present and overwrites the event's
// summary with an empty text, while a missing title leaves it alone.
const json::Record<UpdateCalendarEventInput>& update_calendar_event_input_record() {
  using R = UpdateCalendarEventInput;
  static const json::Record<R> r{"UpdateCalendarEventInput",
                                 {
                                     json::required_text("calendar_id", &R::calendar_id),
                                     json::required_text("event_id", &R::event_id),
                                     json::optional_text("title", &R::title),
                                     json::optional_text("description", &R::description),
                                     json::optional_text("date", &R::date),
                                     json::optional_text("time", &R::time),
                                 }};
  return r;
}

}  // namespace ardun
