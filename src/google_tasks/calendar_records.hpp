#pragma once
// Google Calendar replies as read here, the calendar and event records the front end
// receives, and the record of an event update's `input`.
//
// Reply records carry Google's member names; texts stay exactly as Google sent them
// (colours, dates and date-times are never parsed). Unknown members are skipped and
// null reads as absent.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/json_reader.hpp"
#include "common/result.hpp"

namespace ardun {

inline constexpr std::string_view kDefaultCalendarName = "Google Calendar";
inline constexpr std::string_view kUntitledEventTitle = "Untitled event";

// ---- Google's replies ----

struct GoogleCalendarListItem {
  std::string id;
  std::optional<std::string> summary;
  std::optional<std::string> summaryOverride;
  std::optional<std::string> backgroundColor;
  std::optional<bool> hidden;
  std::optional<bool> selected;
  std::optional<bool> primary;
  bool operator==(const GoogleCalendarListItem&) const = default;
};

struct CalendarListResponse {
  std::optional<std::vector<GoogleCalendarListItem>> items;
  std::optional<std::string> nextPageToken;
  bool operator==(const CalendarListResponse&) const = default;
};

struct GoogleCalendarDateTime {
  std::optional<std::string> date;      // all-day: YYYY-MM-DD
  std::optional<std::string> dateTime;  // timed
  bool operator==(const GoogleCalendarDateTime&) const = default;
};

struct GoogleCalendarEventItem {
  std::string id;
  std::optional<std::string> summary;
  std::optional<std::string> description;
  std::optional<std::string> location;
  std::optional<std::string> status;
  std::optional<GoogleCalendarDateTime> start;
  std::optional<GoogleCalendarDateTime> end;
  bool operator==(const GoogleCalendarEventItem&) const = default;
};

struct CalendarEventsResponse {
  std::optional<std::vector<GoogleCalendarEventItem>> items;
  std::optional<std::string> nextPageToken;
  bool operator==(const CalendarEventsResponse&) const = default;
};

const json::Record<GoogleCalendarListItem>& google_calendar_list_item_record();
const json::Record<CalendarListResponse>& calendar_list_response_record();
const json::Record<GoogleCalendarDateTime>& google_calendar_date_time_record();
const json::Record<GoogleCalendarEventItem>& google_calendar_event_item_record();
const json::Record<CalendarEventsResponse>& calendar_events_response_record();

// A whole reply body; the message ends " at line L column C".
Result<CalendarListResponse> read_calendar_list_response(std::string_view body);
Result<CalendarEventsResponse> read_calendar_events_response(std::string_view body);
Result<GoogleCalendarEventItem> read_google_calendar_event_item(std::string_view body);

// `summaryOverride` when present (even empty), else `summary`, else "Google Calendar".
std::string calendar_display_name(const GoogleCalendarListItem& item);

// ---- what the front end receives ----

struct CalendarSummary {
  std::string id;
  std::string name;
  std::optional<std::string> color;
  bool selected = true;
  bool primary = false;
  bool operator==(const CalendarSummary&) const = default;
};

struct CalendarEvent {
  std::string id;
  std::string calendar_id;
  std::string calendar_name;
  std::string title;
  std::optional<std::string> description;
  std::optional<std::string> location;
  std::string start;
  std::optional<std::string> end;
  bool all_day = false;
  std::optional<std::string> color;
  bool operator==(const CalendarEvent&) const = default;
};

// An absent `selected` means selected, an absent `primary` not primary.
CalendarSummary calendar_summary_from_item(const GoogleCalendarListItem& item);
// The calendar list as answered: entries with `hidden` true left out, order kept.
std::vector<CalendarSummary> calendar_summaries(const std::vector<GoogleCalendarListItem>& items);

// None when the event has no usable start (no `start`, or one with neither member).
// The start prefers `date`, the end prefers `dateTime`.
std::optional<CalendarEvent> map_google_calendar_event(GoogleCalendarEventItem item, std::string calendar_id,
                                                       std::string calendar_name,
                                                       std::optional<std::string> color);

// Fixed member order, null for absent values.
OrderedJson calendar_summary_json(const CalendarSummary& calendar);
OrderedJson calendar_summaries_json(const std::vector<CalendarSummary>& calendars);
OrderedJson calendar_event_json(const CalendarEvent& event);
OrderedJson calendar_events_json(const std::vector<CalendarEvent>& events);
std::string serialize_calendar_summaries(const std::vector<CalendarSummary>& calendars);
std::string serialize_calendar_event(const CalendarEvent& event);
std::string serialize_calendar_events(const std::vector<CalendarEvent>& events);

// ---- the `input` of an event update ----

// Absent or null optional members leave that part of the event unchanged. Nothing is
// trimmed or checked while reading.
struct UpdateCalendarEventInput {
  std::string calendar_id;
  std::string event_id;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> date;  // YYYY-MM-DD
  std::optional<std::string> time;  // HH:MM
  bool operator==(const UpdateCalendarEventInput&) const = default;
};

const json::Record<UpdateCalendarEventInput>& update_calendar_event_input_record();

}  // namespace ardun
