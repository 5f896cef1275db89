#pragma once
// The Google Calendar operations: the calendar list, the events of one month, and the
// read-edit-write of one event and its deletion. Each one follows the shared request
// pattern (Google access lock, token and client held until it returns). Nothing is
// cached: every call asks Google again.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "google_tasks/calendar_records.hpp"
#include "google_tasks/google_api.hpp"

namespace ardun {

class App;
struct GoogleTasksState;

inline constexpr std::string_view kListCalendarsOperation = "获取 Google Calendar 列表失败";
inline constexpr std::string_view kListCalendarEventsOperation = "获取 Google Calendar 日程失败";
inline constexpr std::string_view kUpdateCalendarEventOperation = "更新 Google Calendar 日程失败";
inline constexpr std::string_view kDeleteCalendarEventOperation = "删除 Google Calendar 日程失败";

// Every entry of the user's calendar list (hidden ones not asked for, at least reader
// access), page after page, in Google's order. Takes no lock: the caller's session
// holds the Google access lock.
Result<std::vector<GoogleCalendarListItem>> fetch_google_calendar_list(App& app, GoogleSession& session);

// The calendars the user sees, hidden ones left out.
Result<std::vector<CalendarSummary>> list_google_calendars(App& app, GoogleTasksState& state);

// Every kept event of the month "YYYY-MM" (a UTC month) in the chosen calendars (the given
// ids, or the selected ones), sorted by start then title. Sign-in problems are answered
// before the month text is looked at.
Result<std::vector<CalendarEvent>> list_month_calendar_events(App& app, GoogleTasksState& state,
                                                              std::string_view month,
                                                              const std::optional<std::vector<std::string>>& calendar_ids);

// base + "/calendars/{calendar}/events/{event}", each id form-encoded; "." and ".." are
// refused with `operation`'s text.
Result<std::string> build_event_url(std::string_view calendar_base, std::string_view operation,
                                    std::string_view calendar_id, std::string_view event_id);

// Reads the event, applies the input's changes and writes the whole event back (no
// conditional header: a change made on Google in between is overwritten). Answers the
// event as Google stored it.
Result<CalendarEvent> update_google_calendar_event(App& app, GoogleTasksState& state,
                                                   const UpdateCalendarEventInput& input);

// One DELETE; any status outside 2xx (also for an event already gone) is a failure.
Status delete_google_calendar_event(App& app, GoogleTasksState& state, std::string calendar_id,
                                    std::string event_id);

}  // namespace ardun
