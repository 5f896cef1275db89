#pragma once
// The computations of the month view and of an event update that need no network:
// the month text and its UTC bounds, the choice of calendars, the events kept from a
// page and their order, and the edit of a fetched event before it is written back.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "google_tasks/calendar_records.hpp"

namespace ardun {

// ---- the month view ----

inline constexpr std::string_view kIntegerEmptyText = "cannot parse integer from empty string";
inline constexpr std::string_view kIntegerInvalidDigitText = "invalid digit found in string";
inline constexpr std::string_view kIntegerTooLargeText = "number too large to fit in target type";
inline constexpr std::string_view kMonthFormatText = "月份格式不正确，应为 YYYY-MM";
inline constexpr std::string_view kMonthRangeText = "月份必须在 01 到 12 之间";

struct CalendarMonth {
  std::int32_t year = 0;   // 0 to 2147483647
  std::uint32_t month = 0;  // 1 to 12
  bool operator==(const CalendarMonth&) const = default;
};

// "YYYY-MM", taken as received: the year is what stands before the first '-', the month
// what follows it up to a second '-' (the rest is ignored). Each number is digits with
// an optional leading '+'.
Result<CalendarMonth> parse_calendar_month(std::string_view text);

// First instant of the month and of the next one, in UTC, e.g. 2024-12-01T00:00:00Z and
// 2025-01-01T00:00:00Z. The year after 2147483647 is written as 2147483648.
struct MonthBounds {
  std::string timeMin;
  std::string timeMax;
  bool operator==(const MonthBounds&) const = default;
};
MonthBounds month_bounds(const CalendarMonth& month);

struct ChosenCalendar {
  std::string id;
  std::string name;  // calendar_display_name
  std::optional<std::string> color;
  bool operator==(const ChosenCalendar&) const = default;
};

// In calendar-list order. Given ids (even an empty list) choose the entries with one of
// those ids, byte for byte; without ids, the entries not hidden and not unselected.
std::vector<ChosenCalendar> choose_calendars(const std::vector<GoogleCalendarListItem>& calendars,
                                             const std::optional<std::vector<std::string>>& calendar_ids);

// Appends the page's events of that calendar in Google's order, leaving out cancelled
// events and events without a start.
void append_page_events(CalendarEventsResponse page, const ChosenCalendar& calendar, std::vector<CalendarEvent>& out);

// Stable, by `start` then `title`, both compared byte for byte.
void sort_calendar_events(std::vector<CalendarEvent>& events);

// ---- the event update ----

inline constexpr std::string_view kReadCalendarEventOperation = "读取 Google Calendar 日程失败";
inline constexpr std::string_view kEventDateFormatText = "日程日期格式不正确，应为 YYYY-MM-DD";
inline constexpr std::string_view kEventTimeFormatText = "日程时间格式不正确，应为 HH:MM";
inline constexpr std::string_view kEventDateMonthText = "日程日期月份不正确";
inline constexpr std::string_view kEventMissingStartText = "Google Calendar 日程更新成功，但响应缺少开始时间";
inline constexpr std::string_view kFallbackTimeZone = "Asia/Shanghai";
inline constexpr std::string_view kFallbackEventDay = "1970-01-01";
inline constexpr int kTimedEventMinutes = 30;

std::string event_missing_start_error();

// Exactly "DDDD-DD-DD" with ASCII digits; month and day values are not checked.
bool is_event_day_shape(std::string_view day);

// The day after a day of that shape. Day values are not checked (day 0 gives day 1, a
// day past the month's end gives the 1st of the next month); a month outside 1 to 12
// fails with kEventDateMonthText.
Result<std::string> next_event_date(std::string_view day);

struct EventTime {
  unsigned hour = 0;
  unsigned minute = 0;
  bool operator==(const EventTime&) const = default;
};
// "H:M" with exactly one ':', each side digits with an optional leading '+', hour at most
// 23 and minute at most 59; nothing is trimmed. Failure: kEventTimeFormatText.
Result<EventTime> parse_event_time(std::string_view time);

// The input's date when it holds more than white space (untrimmed), else the fetched
// start's "date", else the first 10 bytes of its "dateTime", else 1970-01-01.
std::string choose_event_day(const std::optional<std::string>& date, const Json& event);

// The fetched event with the input's changes: "summary", "description", and "start" and
// "end" replaced whole when a day or time is given (all-day for one day, or timed for 30
// minutes in the fetched start's zone or Asia/Shanghai). The result is the body to PUT;
// Json keeps its members in byte order. A fetched event that is neither an object nor
// null fails with the read's parse form.
Result<Json> apply_calendar_event_update(Json event, const UpdateCalendarEventInput& input);

// The "displayName" of the event's "organizer" when it is a string, else "Google Calendar".
std::string updated_event_calendar_name(const Json& event);

// The reply of the write as the command answers it: the input's calendar id, the name
// from the event that was sent, no colour. A reply without a start fails with
// event_missing_start_error().
Result<CalendarEvent> updated_calendar_event(GoogleCalendarEventItem reply, const Json& sent_event,
                                             const UpdateCalendarEventInput& input);

}  // namespace ardun
