/*
 * Turns a month text into query bounds, picks and orders the events a month shows, and edits a
 * fetched event for writing back. For the month, parse_calendar_month feeds month_bounds,
 * choose_calendars supplies the id, name and colour that append_page_events puts on each kept
 * event, and sort_calendar_events belongs after the last page has been appended. For an update,
 * apply_calendar_event_update settles the day, then the time and zone, and updated_calendar_event
 * maps the reply using the input and the event that was sent. Nothing is remembered between calls,
 * and bad input comes back as a failed Result with a fixed text.
 */
#include "google_tasks/calendar_time.hpp"

#include <algorithm>
#include <cstdio>

#include "common/json_reader.hpp"
#include "common/text.hpp"

namespace ardun {

namespace {

// A plain range test: it ignores the locale and accepts negative char values, so the bytes of a
// multi-byte character are simply not digits.
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Digits with an optional leading '+', no larger than `max`.
Result<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
  // The two empty cases differ in their message: "" reports the empty text, a lone "+" an invalid
  // digit.
  if (text.empty()) return err(std::string(kIntegerEmptyText));
  if (text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return err(std::string(kIntegerInvalidDigitText));
  std::uint64_t value = 0;
  for (char c : text) {
    if (!is_ascii_digit(c)) return err(std::string(kIntegerInvalidDigitText));
    // max is at most 2^32 - 1, so value * 10 + 9 stays far inside 64 bits.
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, not once at the end, since that is what bounds `value` for the next
    // multiplication. The first problem from the left decides the message: with the year's limit,
    // "99999999999x" is too large, not an invalid digit.
    if (value > max) return err(std::string(kIntegerTooLargeText));
  }
  return value;
}

// Year with at least four digits, month with at least two.
std::string month_start_text(std::int64_t year, std::uint32_t month) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-01T00:00:00Z", static_cast<long long>(year), month);
  return buf;
}

// Whether cutting after `n` bytes keeps whole characters.
bool cuts_whole_characters(std::string_view text, std::size_t n) {
  // `n` must not exceed the size; the first test keeps text[n] from being read at the very end. A
  // byte of the form 10xxxxxx continues a UTF-8 character, so a cut before it would split one.
  return text.size() == n || (static_cast<unsigned char>(text[n]) & 0xC0) != 0x80;
}

// Gives null for anything but an object, so lookups need no type check of their own. The pointer
// leads into `object` and must not be used after that member is replaced.
const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const std::string* string_member(const Json& object, const char* key) {
  const Json* v = member(object, key);
  return v && v->is_string() ? v->get_ptr<const std::string*>() : nullptr;
}

bool is_blank(std::string_view text) { return trim_unicode_white_space(text).empty(); }

std::string two_digits(unsigned v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02u", v);
  return buf;
}

}  // namespace

Result<CalendarMonth> parse_calendar_month(std::string_view text) {
  std::size_t dash = text.find('-');
  // Without a dash this is the whole text, and the year is parsed before the dash is checked:
  // "abc" reports an invalid digit, "2024" the month format.
  std::string_view year_text = text.substr(0, dash);
  ARDUN_ASSIGN(std::uint64_t year, parse_unsigned(year_text, 2147483647u));
  if (dash == std::string_view::npos) return err(std::string(kMonthFormatText));
  std::string_view rest = text.substr(dash + 1);
  std::string_view month_text = rest.substr(0, rest.find('-'));
  ARDUN_ASSIGN(std::uint64_t month, parse_unsigned(month_text, 4294967295u));
  if (month < 1 || month > 12) return err(std::string(kMonthRangeText));
  // Both casts keep the value: the year was capped at the largest 32-bit signed number, the month
  // at 12.
  return CalendarMonth{static_cast<std::int32_t>(year), static_cast<std::uint32_t>(month)};
}

MonthBounds month_bounds(const CalendarMonth& month) {
  // 64 bits: December of the largest year rolls over into a year that 32 bits cannot hold.
  std::int64_t year = month.year;
  std::int64_t next_year = month.month == 12 ? year + 1 : year;
  std::uint32_t next_month = month.month == 12 ? 1 : month.month + 1;
  // Using the next month's first instant as the end means month lengths and leap years play no
  // part.
  return MonthBounds{month_start_text(year, month.month), month_start_text(next_year, next_month)};
}

std::vector<ChosenCalendar> choose_calendars(const std::vector<GoogleCalendarListItem>& calendars,
                                             const std::optional<std::vector<std::string>>& calendar_ids) {
  std::vector<ChosenCalendar> out;
  for (const auto& c : calendars) {
    // Given ids override both flags, so a hidden calendar can be chosen by id. Because the loop
    // runs over the calendars, a repeated id adds nothing twice and an unknown id is passed over
    // without an error.
    bool chosen = calendar_ids
                      ? std::find(calendar_ids->begin(), calendar_ids->end(), c.id) != calendar_ids->end()
                      : !c.hidden.value_or(false) && c.selected.value_or(true);
    if (chosen) out.push_back(ChosenCalendar{c.id, calendar_display_name(c), c.backgroundColor});
  }
  return out;
}

void append_page_events(CalendarEventsResponse page, const ChosenCalendar& calendar, std::vector<CalendarEvent>& out) {
  if (!page.items) return;
  for (auto& item : *page.items) {
    // Must come before the mapping, which moves the item's contents away.
    if (item.status && *item.status == "cancelled") continue;
    auto event = map_google_calendar_event(std::move(item), calendar.id, calendar.name, calendar.color);
    if (event) out.push_back(std::move(*event));
  }
}

void sort_calendar_events(std::vector<CalendarEvent>& events) {
  std::stable_sort(events.begin(), events.end(), [](const CalendarEvent& a, const CalendarEvent& b) {
    // A plain day is a prefix of that day's date-times, so all-day 2024-05-01 sorts ahead of
    // 2024-05-01T09:00:00Z. Full ties keep the order in which they were appended.
    int c = a.start.compare(b.start);
    if (c != 0) return c < 0;
    return a.title.compare(b.title) < 0;
  });
}

std::string event_missing_start_error() { return std::string(kEventMissingStartText); }

bool is_event_day_shape(std::string_view day) {
  // The fixed length is what lets next_event_date read year, month and day at set positions.
  if (day.size() != 10) return false;
  for (std::size_t i = 0; i < day.size(); ++i) {
    bool dash_place = i == 4 || i == 7;
    if (dash_place ? day[i] != '-' : !is_ascii_digit(day[i])) return false;
  }
  return true;
}

Result<std::string> next_event_date(std::string_view day) {
  if (!is_event_day_shape(day)) return err(std::string(kEventDateFormatText));
  auto number = [&](std::size_t from, std::size_t count) {
    unsigned v = 0;
    for (std::size_t i = from; i < from + count; ++i) v = v * 10 + static_cast<unsigned>(day[i] - '0');
    return v;
  };
  // Worked through: 2024-02-28 has length 29 and gives 2024-02-29; 2023-02-28 has length 28 and
  // gives 2023-03-01; 2024-12-31 gives 2025-01-01.
  unsigned year = number(0, 4), month = number(5, 2), d = number(8, 2);
  unsigned length = 0;
  switch (month) {
    case 1: case 3: case 5: case 7: case 8: case 10: case 12: length = 31; break;
    case 4: case 6: case 9: case 11: length = 30; break;
    case 2: length = (year % 400 == 0 || (year % 4 == 0 && year % 100 != 0)) ? 29 : 28; break;
    default: return err(std::string(kEventDateMonthText));
  }
  if (d < length) {
    ++d;
  } else {
    d = 1;
    if (month == 12) {
      month = 1;
      ++year;
    } else {
      ++month;
    }
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", year, month, d);
  return std::string(buf);
}

Result<EventTime> parse_event_time(std::string_view time) {
  std::size_t colon = time.find(':');
  if (colon == std::string_view::npos || time.find(':', colon + 1) != std::string_view::npos)
    return err(std::string(kEventTimeFormatText));
  // Saturating at 1000 keeps long runs of digits (or leading zeros) from overflowing.
  auto number = [](std::string_view t) -> std::optional<unsigned> {
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    unsigned v = 0;
    for (char c : t) {
      if (!is_ascii_digit(c)) return std::nullopt;
      // Once at 1000 the value stays there, as the next step gives at least 10000 and is cut back.
      // It lies above both limits checked below, so an oversized number cannot slip back into
      // range.
      v = std::min(1000u, v * 10 + static_cast<unsigned>(c - '0'));
    }
    return v;
  };
  auto hour = number(time.substr(0, colon));
  auto minute = number(time.substr(colon + 1));
  if (!hour || !minute || *hour > 23 || *minute > 59) return err(std::string(kEventTimeFormatText));
  return EventTime{*hour, *minute};
}

std::string choose_event_day(const std::optional<std::string>& date, const Json& event) {
  // A date that is not blank is final even if malformed: the caller then reports its format and
  // does not fall back to the fetched start.
  if (date && !is_blank(*date)) return *date;
  const Json* start = member(event, "start");
  if (start) {
    if (const std::string* d = string_member(*start, "date")) return *d;
    // Takes the day as written, with no zone conversion: 2024-05-01T23:30:00-05:00 gives
    // 2024-05-01.
    if (const std::string* dt = string_member(*start, "dateTime"))
      if (dt->size() >= 10 && cuts_whole_characters(*dt, 10)) return dt->substr(0, 10);
  }
  return std::string(kFallbackEventDay);
}

Result<Json> apply_calendar_event_update(Json event, const UpdateCalendarEventInput& input) {
  // Null is let through because assigning a member turns it into an object; on a text, number or
  // array the same assignment would throw.
  if (!event.is_object() && !event.is_null())
    return err(std::string(kReadCalendarEventOperation) + "：响应解析失败：" +
               json::invalid_type_text(json::describe(event), "an event object"));
  if (input.title) event["summary"] = *input.title;
  if (input.description) event["description"] = *input.description;
  // An edit of the texts alone leaves start and end exactly as fetched. A blank date or time still
  // counts as given and goes on.
  if (!input.date && !input.time) return event;

  std::string day = choose_event_day(input.date, event);
  // Needed here although next_event_date checks the shape too, since a timed edit that ends on the
  // same day never calls it.
  if (!is_event_day_shape(day)) return err(std::string(kEventDateFormatText));

  // A date without a time therefore makes a timed event all-day. The end is exclusive: 2024-05-31
  // is written with end 2024-06-01.
  if (!input.time || is_blank(*input.time)) {
    ARDUN_ASSIGN(std::string end_day, next_event_date(day));
    event["start"] = Json{{"date", day}};
    event["end"] = Json{{"date", end_day}};
    return event;
  }

  ARDUN_ASSIGN(EventTime t, parse_event_time(*input.time));
  // The zone is copied out now because replacing "start" below destroys the text it comes from.
  std::string zone(kFallbackTimeZone);
  if (const Json* start = member(event, "start"))
    if (const std::string* z = string_member(*start, "timeZone")) zone = *z;

  unsigned end_minutes = t.hour * 60 + t.minute + kTimedEventMinutes;
  std::string end_day = day;
  // 23:45 is minute 1425, plus 30 gives 1455, which becomes 00:15 on the next day. One day's
  // rollover is enough, as the sum is at most 1469.
  if (end_minutes > 1439) {
    ARDUN_ASSIGN(end_day, next_event_date(day));
    end_minutes -= 1440;
  }
  // The start is written in the two-digit form too, whatever form passed the check.
  std::string start_text = day + "T" + two_digits(t.hour) + ":" + two_digits(t.minute) + ":00";
  std::string end_text = end_day + "T" + two_digits(end_minutes / 60) + ":" + two_digits(end_minutes % 60) + ":00";
  // The date-time carries no offset, so the zone beside it is what fixes the instant.
  event["start"] = Json{{"dateTime", start_text}, {"timeZone", zone}};
  event["end"] = Json{{"dateTime", end_text}, {"timeZone", zone}};
  return event;
}

// Reads the raw event because GoogleCalendarEventItem does not keep the organizer.
std::string updated_event_calendar_name(const Json& event) {
  if (const Json* organizer = member(event, "organizer"))
    if (const std::string* name = string_member(*organizer, "displayName")) return *name;
  return std::string(kDefaultCalendarName);
}

Result<CalendarEvent> updated_calendar_event(GoogleCalendarEventItem reply, const Json& sent_event,
                                             const UpdateCalendarEventInput& input) {
  auto event = map_google_calendar_event(std::move(reply), input.calendar_id, updated_event_calendar_name(sent_event),
                                         std::nullopt);
  // This failure concerns the reply alone; its text says that the update itself went through.
  if (!event) return err(event_missing_start_error());
  return std::move(*event);
}

}  // namespace ardun
