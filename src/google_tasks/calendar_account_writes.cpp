/*
 * Runs a calendar update or delete as one unit with its account check and its analytics event.
 * Both entry points pass their request as a callable to for_account, which takes the access lock,
 * checks the account, runs the callable, records the outcome and returns it unchanged. The guard
 * lives to the end of that function, so the lock take nested in the account check returns at once.
 */
#include "google_tasks/calendar_account_writes.hpp"

#include <utility>

#include "core/error_category.hpp"
#include "analytics/event_pipeline.hpp"
#include "google_tasks/access_tokens.hpp"
#include "google_tasks/account_state.hpp"
#include "google_tasks/calendar_api.hpp"
#include "core/app.hpp"

namespace ardun {

namespace {

// The account check and the operation under one hold of the Google access lock, with the
// outcome recorded before the lock goes.
template <class Operation>
auto for_account(App& app, const char* operation_word, const GoogleAccountExpectation& expected,
                 const std::optional<std::string>& epoch, const CalendarResultRecorder& recorder, Operation operation)
    -> decltype(operation(std::declval<GoogleTasksState&>())) {
  GoogleTasksState& state = get_google_tasks_state(app);
  ARDUN_ASSIGN(LockGuard access, lock_google_access(state));
  ARDUN_TRY(check_google_account_expectation(app, state, expected));
  auto outcome = operation(state);
  // A missing epoch or an empty recorder skips the event but not the returned outcome. Calling an
  // empty std::function would throw.
  if (epoch && recorder) {
    // Works on a copy of the error, because the outcome itself is still to be returned. An updated
    // event's value is left out, as the record needs only success or the failure's category.
    Status status = outcome.ok() ? Status() : Status(Error{outcome.error()});
    recorder(app, *epoch, calendar_result_parameters(operation_word, status));
  }
  return outcome;
}

}  // namespace

Json calendar_result_parameters(const char* operation, const Status& outcome) {
  return Json{{"operation", operation},
              {"result", outcome.ok() ? "success" : "failure"},
              {"error_code", outcome.ok() ? std::string("none") : std::string(classify_error_category(outcome.error()))}};
}

void record_calendar_result(App& app, const std::string& epoch, Json params) {
  track_analytics_event(app, epoch, kCalendarResultEvent, std::move(params), "main");
}

Result<CalendarEvent> update_calendar_event_for_account(App& app, const UpdateCalendarEventInput& input,
                                                        const GoogleAccountExpectation& expected,
                                                        const std::optional<std::string>& epoch,
                                                        const CalendarResultRecorder& recorder) {
  return for_account(app, "update", expected, epoch, recorder,
                     [&](GoogleTasksState& state) { return update_google_calendar_event(app, state, input); });
}

Status delete_calendar_event_for_account(App& app, std::string calendar_id, std::string event_id,
                                         const GoogleAccountExpectation& expected,
                                         const std::optional<std::string>& epoch,
                                         const CalendarResultRecorder& recorder) {
  return for_account(app, "delete", expected, epoch, recorder, [&](GoogleTasksState& state) {
    // Moving out of the captured strings relies on for_account calling the operation at most once.
    return delete_google_calendar_event(app, state, std::move(calendar_id), std::move(event_id));
  });
}

}  // namespace ardun
