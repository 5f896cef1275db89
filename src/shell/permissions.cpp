/*
 * Decides which window may call which command. The list is written by topic, then sorted and
 * checked for duplicates at compile time, so a lookup at run time is a binary search over constant
 * data. command_permitted combines that lookup with the call's origin and window, and whatever the
 * table does not name is refused. The table is never changed while the program runs, so threads
 * can read it without a lock.
 */
#include "shell/permissions.hpp"

#include <algorithm>
#include <array>

namespace ardun::commands {

namespace {

// The window sets that entries are built from. They have static storage, so an entry that refers
// to one stays valid for the whole run.
constexpr std::string_view kMainOnly[] = {kMainWindow};
constexpr std::string_view kBothWindows[] = {kMainWindow, kQuickAddWindow};

// These helpers keep a row down to its key and its audience, and both mark the entry as local. A
// command meant for another set of windows needs a new array and a new helper.
constexpr PermissionEntry main_only(std::string_view key) { return {key, kMainOnly, ExecutionContext::local}; }
constexpr PermissionEntry both(std::string_view key) { return {key, kBothWindows, ExecutionContext::local}; }

// The order of rows here is for the reader and has no effect on lookups. Being listed grants a
// call but does not implement it: many framework commands below pass the permission check and are
// then answered as not available. An application command must also have a name of 12 to 31 bytes,
// or the dispatcher reports it as not found even though it is permitted.
constexpr PermissionEntry kUnsorted[] = {
    // -- task cache and sync engine --
    both("sync_create_task"),
    both("sync_update_task"),
    both("sync_move_task"),
    both("sync_delete_task"),
    both("sync_google_now"),
    both("sync_cached_snapshot"),
    both("sync_queue_status"),
    both("sync_purge_archived_tasks"),
    both("sync_app_settings"),
    both("sync_set_app_setting"),
    both("sync_record_diagnostic_event"),
    both("sync_open_diagnostic_log_folder"),
    // -- Google account and connection --
    both("google_oauth_login"),
    both("google_auth_status"),
    both("google_sign_out"),
    both("google_forget_invalid_auth"),
    both("google_save_client_id"),
    both("google_save_client_credentials"),
    both("google_proxy_config"),
    both("google_save_proxy_config"),
    // -- Google Tasks and Calendar --
    both("google_task_lists"),
    both("google_tasks"),
    both("google_create_task"),
    both("google_update_task"),
    both("google_move_task"),
    both("google_delete_task"),
    both("google_calendar_lists"),
    both("google_calendar_events"),
    both("google_update_calendar_event"),
    both("google_delete_calendar_event"),
    // -- shell --
    both("toggle_main_window"),
    both("hide_main_window_to_tray"),
    both("exit_application"),
    main_only("open_product_page"),
    // -- updates --
    main_only("check_product_update"),
    main_only("download_product_update"),
    main_only("install_product_update"),
    // -- analytics --
    both("analytics_status"),
    both("analytics_set_enabled"),
    both("analytics_track"),
    both("analytics_interaction"),
    // -- maker account and feedback --
    main_only("product_account_status"),
    main_only("product_sign_out"),
    main_only("submit_feedback"),

    // -- framework command sets --
    both("plugin:app|bundle_type"),
    both("plugin:app|identifier"),
    both("plugin:app|name"),
    both("plugin:app|register_listener"),
    both("plugin:app|remove_listener"),
    both("plugin:app|supports_multiple_windows"),
    both("plugin:app|version"),
    both("plugin:app|framework_version"),

    both("plugin:autostart|disable"),
    both("plugin:autostart|enable"),
    both("plugin:autostart|is_enabled"),

    both("plugin:event|emit"),
    both("plugin:event|emit_to"),
    both("plugin:event|listen"),
    both("plugin:event|unlisten"),

    both("plugin:global-shortcut|is_registered"),
    both("plugin:global-shortcut|register"),
    both("plugin:global-shortcut|unregister"),

    both("plugin:image|from_bytes"),
    both("plugin:image|from_path"),
    both("plugin:image|new"),
    both("plugin:image|rgba"),
    both("plugin:image|size"),

    both("plugin:menu|append"),
    both("plugin:menu|create_default"),
    both("plugin:menu|get"),
    both("plugin:menu|insert"),
    both("plugin:menu|is_checked"),
    both("plugin:menu|is_enabled"),
    both("plugin:menu|items"),
    both("plugin:menu|new"),
    both("plugin:menu|popup"),
    both("plugin:menu|prepend"),
    both("plugin:menu|remove"),
    both("plugin:menu|remove_at"),
    both("plugin:menu|set_accelerator"),
    both("plugin:menu|set_as_app_menu"),
    both("plugin:menu|set_as_help_menu_for_nsapp"),
    both("plugin:menu|set_as_window_menu"),
    both("plugin:menu|set_as_windows_menu_for_nsapp"),
    both("plugin:menu|set_checked"),
    both("plugin:menu|set_enabled"),
    both("plugin:menu|set_icon"),
    both("plugin:menu|set_text"),
    both("plugin:menu|text"),

    both("plugin:path|basename"),
    both("plugin:path|dirname"),
    both("plugin:path|extname"),
    both("plugin:path|is_absolute"),
    both("plugin:path|join"),
    both("plugin:path|normalize"),
    both("plugin:path|resolve"),
    both("plugin:path|resolve_directory"),

    both("plugin:resources|close"),

    both("plugin:tray|get_by_id"),
    both("plugin:tray|new"),
    both("plugin:tray|remove_by_id"),
    both("plugin:tray|set_icon"),
    both("plugin:tray|set_icon_as_template"),
    both("plugin:tray|set_icon_with_as_template"),
    both("plugin:tray|set_menu"),
    both("plugin:tray|set_show_menu_on_left_click"),
    both("plugin:tray|set_temp_dir_path"),
    both("plugin:tray|set_title"),
    both("plugin:tray|set_tooltip"),
    both("plugin:tray|set_visible"),

    both("plugin:webview|create_webview_window"),
    both("plugin:webview|get_all_webviews"),
    both("plugin:webview|internal_toggle_devtools"),
    both("plugin:webview|webview_position"),
    both("plugin:webview|webview_size"),

    both("plugin:window|activity_name"),
    both("plugin:window|available_monitors"),
    both("plugin:window|close"),
    both("plugin:window|create"),
    both("plugin:window|current_monitor"),
    both("plugin:window|cursor_position"),
    both("plugin:window|get_all_windows"),
    both("plugin:window|hide"),
    both("plugin:window|inner_position"),
    both("plugin:window|inner_size"),
    both("plugin:window|internal_toggle_maximize"),
    both("plugin:window|is_always_on_top"),
    both("plugin:window|is_closable"),
    both("plugin:window|is_decorated"),
    both("plugin:window|is_enabled"),
    both("plugin:window|is_focused"),
    both("plugin:window|is_fullscreen"),
    both("plugin:window|is_maximizable"),
    both("plugin:window|is_maximized"),
    both("plugin:window|is_minimizable"),
    both("plugin:window|is_minimized"),
    both("plugin:window|is_resizable"),
    both("plugin:window|is_visible"),
    both("plugin:window|monitor_from_point"),
    both("plugin:window|outer_position"),
    both("plugin:window|outer_size"),
    both("plugin:window|primary_monitor"),
    both("plugin:window|scale_factor"),
    both("plugin:window|scene_identifier"),
    both("plugin:window|set_focus"),
    both("plugin:window|show"),
    both("plugin:window|start_dragging"),
    both("plugin:window|theme"),
    both("plugin:window|title"),

    main_only("plugin:process|exit"),
    main_only("plugin:process|restart"),

    main_only("plugin:updater|check"),
    main_only("plugin:updater|download"),
    main_only("plugin:updater|download_and_install"),
    main_only("plugin:updater|install"),
};

// Derived from the list, so the sorted array always has room for exactly its rows.
constexpr std::size_t kEntryCount = std::size(kUnsorted);

// Sorts a copy by the bytes of the key, the same order that find_permission searches in. For
// example, "google_task_lists" comes before "google_tasks", because an underscore is less than an
// "s". Changing one comparison without the other would break the search.
constexpr std::array<PermissionEntry, kEntryCount> sorted_table() {
  std::array<PermissionEntry, kEntryCount> out{};
  std::copy(std::begin(kUnsorted), std::end(kUnsorted), out.begin());
  std::sort(out.begin(), out.end(), [](const PermissionEntry& a, const PermissionEntry& b) { return a.key < b.key; });
  return out;
}

// Being constexpr, the sort runs during compilation and costs nothing at start-up.
constexpr std::array<PermissionEntry, kEntryCount> kTable = sorted_table();

// Compares neighbours only, which is enough because sorting has put equal keys side by side. A
// duplicate would otherwise be dangerous to overlook: the search would settle on one of the two
// rows, and the other row's windows would have no effect.
constexpr bool keys_unique() {
  for (std::size_t i = 1; i < kTable.size(); ++i)
    if (kTable[i - 1].key == kTable[i].key) return false;
  return true;
}

// Adding or removing a row stops the build until this number and its text are brought up to date,
// so a change to the permissions cannot slip in unnoticed.
static_assert(kEntryCount == 155, "44 application commands and 111 framework commands");
static_assert(keys_unique(), "a permission key is listed twice");

// Replaces underscores with hyphens in the command and leaves the prefix and other characters
// alone: "allow-" with "sync_create_task" gives "allow-sync-create-task".
std::string permission_id(std::string_view prefix, std::string_view command) {
  std::string out(prefix);
  for (char c : command) out.push_back(c == '_' ? '-' : c);
  return out;
}

}  // namespace

// A view of the sorted table, not of the list by topic. It stays valid for the whole run.
std::span<const PermissionEntry> permission_table() { return kTable; }

// Returns null for an unknown key, otherwise a pointer into the constant table that the caller
// must not free.
const PermissionEntry* find_permission(std::string_view key) {
  auto it = std::lower_bound(kTable.begin(), kTable.end(), key,
                             [](const PermissionEntry& e, std::string_view k) { return e.key < k; });
  // The search gives the first key that is not less than the wanted one, which need not be equal.
  // Looking for "google_task" lands on "google_task_lists", and a key beyond the last row gives
  // the end, so both tests are needed, the end test first.
  if (it == kTable.end() || it->key != key) return nullptr;
  return &*it;
}

bool command_permitted(std::string_view key, std::string_view window, CallOrigin origin) {
  // Remote content is refused before the table is consulted, whatever the command and window.
  if (origin != CallOrigin::app_pages) return false;
  const PermissionEntry* entry = find_permission(key);
  if (!entry) return false;
  // The label must match exactly. For "check_product_update", "main" is accepted and "quick-add"
  // is refused; for "sync_create_task" both are accepted.
  return std::find(entry->windows.begin(), entry->windows.end(), window) != entry->windows.end();
}

// These two build the identifier text without looking at the table, so a name that is not listed
// gets one too.
std::string allow_permission_id(std::string_view command) { return permission_id("allow-", command); }
std::string deny_permission_id(std::string_view command) { return permission_id("deny-", command); }

}  // namespace ardun::commands
