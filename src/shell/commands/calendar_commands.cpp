/*
 * Runs the Google Calendar reads and changes as jobs on the blocking pool. The two reads fetch the
 * shared Google state inside the job and ask for no account. The update and the deletion also need
 * the account the caller expects, and they capture the analytics epoch before the job is queued.
 * That pair travels with the job, so both belong to the moment of the call, not to the moment a
 * pool thread picks it up.
 */
#include "shell/commands/calendar_commands.hpp"

#include <utility>
#include <vector>

#include "analytics/event_pipeline.hpp"
#include "google_tasks/account_state.hpp"
#include "google_tasks/calendar_api.hpp"
#include "core/app.hpp"

namespace ardun {

namespace commands {

void handle_google_calendar_lists(Call call) {
  App* app = call.app;
  run_blocking(std::move(call), [app]() -> Answer {
    ARDUN_ASSIGN(auto calendars, list_google_calendars(*app, get_google_tasks_state(*app)));
    return calendar_summaries_json(calendars);
  });
}

void handle_google_calendar_events(Call call) {
  auto month = read_string_argument(call.inv, "month");
  if (!month.ok()) return call.fail(month.error());
  // Leaving `calendarIds` out is not an error: the job then receives an empty optional, which
  // differs from an empty array.
  auto ids = read_optional_command_argument(call.inv, "calendarIds", json::array_of(json::text));
  if (!ids.ok()) return call.fail(ids.error());
  App* app = call.app;
  run_blocking(std::move(call), [app, month = std::move(*month), ids = std::move(*ids)]() -> Answer {
    ARDUN_ASSIGN(auto events, list_month_calendar_events(*app, get_google_tasks_state(*app), month, ids));
    return calendar_events_json(events);
  });
}

void handle_google_update_calendar_event(Call call) {
  auto input = read_command_argument(call.inv, "input", update_calendar_event_input_record());
  if (!input.ok()) return call.fail(input.error());
  auto expected = deserialize_google_account_expectation(call.inv);
  if (!expected.ok()) return call.fail(expected.error());
  // Before any Google work: the result is recorded under this consent or not at all.
  auto epoch = capture_analytics_epoch(*call.app);
  App* app = call.app;
  run_blocking(std::move(call), [app, input = std::move(*input), expected = std::move(*expected),
                                 epoch = std::move(epoch)]() -> Answer {
    ARDUN_ASSIGN(CalendarEvent event, update_calendar_event_for_account(*app, input, expected, epoch));
    return calendar_event_json(event);
  });
}

void handle_google_delete_calendar_event(Call call) {
  auto calendar_id = read_string_argument(call.inv, "calendarId");
  if (!calendar_id.ok()) return call.fail(calendar_id.error());
  auto event_id = read_string_argument(call.inv, "eventId");
  if (!event_id.ok()) return call.fail(event_id.error());
  auto expected = deserialize_google_account_expectation(call.inv);
  if (!expected.ok()) return call.fail(expected.error());
  // Captured only after the arguments have passed, and outside the job: time spent waiting in the
  // pool must not change the consent under which the deletion is recorded.
  auto epoch = capture_analytics_epoch(*call.app);
  App* app = call.app;
  // Mutable so that the two ids can be moved out of the captures. That leaves them spent, which is
  // fine because a body runs once.
  run_blocking(std::move(call), [app, calendar_id = std::move(*calendar_id), event_id = std::move(*event_id),
                                 expected = std::move(*expected), epoch = std::move(epoch)]() mutable -> Answer {
    ARDUN_TRY(delete_calendar_event_for_account(*app, std::move(calendar_id), std::move(event_id), expected, epoch));
    return OrderedJson(nullptr);
  });
}

}  // namespace commands

}  // namespace ardun
