/*
 * Maps a command name to the function that serves it, using two fixed tables and a linear scan of
 * each. The first table holds handlers that take over the Call and answer it themselves, perhaps
 * later from a pool job. The second holds window handlers, which borrow the app and the invocation
 * and return their answer directly. The tables are separate because the two function types differ,
 * so a null from one lookup says nothing about the other table.
 */
#include "shell/commands/command_table.hpp"

#include <array>

#include "shell/commands/account_commands.hpp"
#include "shell/commands/calendar_commands.hpp"
#include "shell/commands/proxy_commands.hpp"
#include "shell/commands/sign_in_command.hpp"
#include "shell/commands/task_commands.hpp"
#include "shell/window_commands.hpp"
#include "shell/commands/cache_commands.hpp"
#include "shell/commands/diagnostic_commands.hpp"
#include "shell/commands/local_change_commands.hpp"
#include "shell/commands/sync_commands.hpp"

namespace ardun::commands {

namespace {

// One row of the first table. The name is a view, so it must refer to text that lives as long as
// the program, as the string literals below do.
struct Entry {
  std::string_view name;
  // Null only in the filler row at the end of the table.
  Handler handler;
};

// Commands are listed only once their bodies are built; until then the framework
// answers that the command was not found.
constexpr Entry kEntries[] = {
    // -- task cache and sync engine --
    {"sync_record_diagnostic_event", &handle_sync_record_diagnostic_event},
    {"sync_open_diagnostic_log_folder", &handle_sync_open_diagnostic_log_folder},
    {"sync_create_task", &handle_sync_create_task},
    {"sync_update_task", &handle_sync_update_task},
    {"sync_move_task", &handle_sync_move_task},
    {"sync_delete_task", &handle_sync_delete_task},
    {"sync_cached_snapshot", &handle_sync_cached_snapshot},
    {"sync_queue_status", &handle_sync_queue_status},
    {"sync_app_settings", &handle_sync_app_settings},
    {"sync_set_app_setting", &handle_sync_set_app_setting},
    {"sync_purge_archived_tasks", &handle_sync_purge_archived_tasks},
    {"sync_google_now", &handle_sync_google_now},
    // -- Google account and connection --
    {"google_auth_status", &handle_google_auth_status},
    {"google_sign_out", &handle_google_sign_out},
    {"google_forget_invalid_auth", &handle_google_forget_invalid_auth},
    {"google_save_client_id", &handle_google_save_client_id},
    {"google_save_client_credentials", &handle_google_save_client_credentials},
    {"google_oauth_login", &handle_google_oauth_login},
    {"google_proxy_config", &handle_google_proxy_config},
    {"google_save_proxy_config", &handle_google_save_proxy_config},
    // -- Google Tasks --
    {"google_task_lists", &handle_google_task_lists},
    {"google_tasks", &handle_google_tasks},
    {"google_create_task", &handle_google_create_task},
    {"google_update_task", &handle_google_update_task},
    {"google_move_task", &handle_google_move_task},
    {"google_delete_task", &handle_google_delete_task},
    // -- Google Calendar --
    {"google_calendar_lists", &handle_google_calendar_lists},
    {"google_calendar_events", &handle_google_calendar_events},
    {"google_update_calendar_event", &handle_google_update_calendar_event},
    {"google_delete_calendar_event", &handle_google_delete_calendar_event},
    // -- shell --
    {"open_product_page", &open_product_page},
    {"", nullptr},  // keeps the table non-empty; never matches (names are 12 to 31 bytes)
};

}  // namespace

Handler find_command_handler(std::string_view name) {
  // The bounds come from the names listed: "google_tasks" has 12 bytes and
  // "sync_open_diagnostic_log_folder" has 31. A command with a shorter or longer name would never
  // be found unless the bounds change with it. The check also turns away the empty name before it
  // can meet the filler row.
  if (name.size() < 12 || name.size() > 31) return nullptr;
  // The first match wins, so a name listed twice would reach only its earlier row. Case counts:
  // "Google_tasks" has the right length but matches nothing.
  for (const Entry& e : kEntries)
    if (e.name.size() == name.size() && e.name == name) return e.handler;
  return nullptr;
}

}  // namespace ardun::commands

namespace ardun::commands {

namespace {

// The same row shape for handlers that finish on the calling thread; the name again has to outlive
// the table.
struct WindowEntry {
  std::string_view name;
  WindowHandler handler;
};

// The window commands (toggle_main_window, hide_main_window_to_tray, exit_application)
// are listed here, not in kEntries, once their bodies are built.
constexpr WindowEntry kWindowEntries[] = {
    {"toggle_main_window", &toggle_main_window},
    {"hide_main_window_to_tray", &hide_main_window_to_tray},
    {"exit_application", &exit_application},
};

}  // namespace

WindowHandler find_window_command_handler(std::string_view name) {
  // Uses the same bounds as the first lookup, although the names here run only from 16 to 24
  // bytes. A name such as "google_tasks" passes this check and then gets null from the scan.
  if (name.size() < 12 || name.size() > 31) return nullptr;
  for (const WindowEntry& e : kWindowEntries)
    if (e.name.size() == name.size() && e.name == name) return e.handler;
  return nullptr;
}

}  // namespace ardun::commands
