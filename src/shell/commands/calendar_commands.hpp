#pragma once
// The Google Calendar commands. The two reads take no account expectation; the update
// and the deletion run the account-bound changes.
#include "google_tasks/calendar_account_writes.hpp"
#include "shell/command_records.hpp"
#include "shell/commands.hpp"

namespace ardun {

namespace commands {

void handle_google_calendar_lists(Call call);
// `month` (text), `calendarIds` (optional array of texts).
void handle_google_calendar_events(Call call);
// `input`, `expectedContext`.
void handle_google_update_calendar_event(Call call);
// `calendarId`, `eventId`, `expectedContext`; answers null.
void handle_google_delete_calendar_event(Call call);

}  // namespace commands

}  // namespace ardun
