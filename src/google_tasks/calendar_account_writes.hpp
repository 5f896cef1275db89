#pragma once
// The two calendar changes bound to the account the front end believes in. Both check it
// under the Google access lock and hold that lock until their "adx_calendar_result" event
// has been handed over, so no sign-in or sign-out can slip between the check, the
// requests and the record.
#include <functional>
#include <optional>
#include <string>

#include "common/json.hpp"
#include "common/result.hpp"
#include "google_tasks/calendar_records.hpp"
#include "shell/command_records.hpp"

namespace ardun {

class App;

inline constexpr const char* kCalendarResultEvent = "adx_calendar_result";

// {operation, result "success"/"failure", error_code "none" or the failure's category}.
Json calendar_result_parameters(const char* operation, const Status& outcome);

// Hands over one "adx_calendar_result" with the parameters under the captured epoch;
// called only when an epoch was captured. The default records it on the "main" surface.
using CalendarResultRecorder = std::function<void(App& app, const std::string& epoch, Json params)>;
void record_calendar_result(App& app, const std::string& epoch, Json params);

// The blocking work of the two mutations. A lock or account-check failure is answered
// without any request and without an analytics event; every later outcome is recorded
// when `epoch` holds one.
Result<CalendarEvent> update_calendar_event_for_account(App& app, const UpdateCalendarEventInput& input,
                                                        const GoogleAccountExpectation& expected,
                                                        const std::optional<std::string>& epoch,
                                                        const CalendarResultRecorder& recorder = record_calendar_result);
Status delete_calendar_event_for_account(App& app, std::string calendar_id, std::string event_id,
                                         const GoogleAccountExpectation& expected,
                                         const std::optional<std::string>& epoch,
                                         const CalendarResultRecorder& recorder = record_calendar_result);

}  // namespace ardun
