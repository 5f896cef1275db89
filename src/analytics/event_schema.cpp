/*
 * Holds the table of accepted analytics events and checks one event's parameters against it. An
 * exact name lookup yields the row with its required and optional parameter names; the validator
 * then tests presence, walks the members and compares each value with a word list picked by
 * parameter name, at times also by event name or by a sibling member. Durations, versions and the
 * update-check pairing have rules of their own. The table and the word lists are constant, so
 * nothing carries over from one call to the next.
 */
#include "analytics/event_schema.hpp"

#include <array>

#include "common/semver.hpp"

namespace ardun {

namespace {

using Words = std::span<const std::string_view>;

// Each list is a static array, so the span outlives the call.
#define ARDUN_WORDS(...)                                         \
  do {                                                           \
    static constexpr std::string_view kWords[] = {__VA_ARGS__};  \
    return Words(kWords);                                        \
  } while (0)

// The element count is written out by hand. Too many names fail to compile, but too few leave
// empty names at the end, and in a required list the validator would then demand a parameter with
// an empty name.
template <std::size_t N>
using List = std::array<std::string_view, N>;

// Parameter lists, named by their members.
constexpr List<1> kBaseline{"baseline_kind"};
constexpr List<1> kLaunch{"launch_mode"};
constexpr List<1> kActivation{"activation_reason"};
constexpr List<1> kActiveMs{"active_ms"};
constexpr List<3> kAuthResult{"result", "error_code", "duration_bucket"};
constexpr List<1> kView{"view_name"};
constexpr List<1> kSearch{"result_count_bucket"};
constexpr List<2> kAuthStarted{"entry_point", "account_state"};
constexpr List<3> kUpdateCheck{"trigger", "result", "error_code"};
// Optional only as far as the table goes: the last step of validate_analytics_event demands it for
// the result "available" and refuses it for the other results.
constexpr List<1> kUpdateCheckOptional{"target_version"};
constexpr List<4> kUpdateStage{"target_version", "stage", "result", "error_code"};
constexpr List<6> kSyncFinished{"trigger",          "result",          "error_code",
                                "pending_bucket",   "processed_bucket", "duration_bucket"};
constexpr List<3> kUpdateFailed{"target_version", "stage", "error_code"};
constexpr List<2> kUpdateStarted{"target_version", "entry_point"};
constexpr List<2> kWorkspace{"data_source", "account_state"};
constexpr List<3> kUpdateVerified{"previous_version", "target_version", "result"};
constexpr List<1> kFilter{"filter_name"};
constexpr List<3> kEdit{"change_kind", "task_kind", "save_mode"};
constexpr List<3> kMove{"move_kind", "task_kind", "save_mode"};
constexpr List<2> kSetting{"setting_name", "setting_value"};
constexpr List<3> kCalendar{"operation", "result", "error_code"};
constexpr List<2> kVersionObserved{"previous_version", "transition"};
constexpr List<2> kOperationFailed{"operation", "error_code"};
constexpr List<3> kCreateLocal{"entry_point", "task_kind", "save_mode"};
constexpr List<4> kCloudResult{"operation", "result", "error_code", "retry_bucket"};
constexpr List<3> kUnverified{"target_version", "observed_version", "reason"};
constexpr List<2> kKindSave{"task_kind", "save_mode"};
constexpr List<3> kCreateFailed{"entry_point", "task_kind", "error_code"};
constexpr List<2> kCreateAttempt{"entry_point", "task_kind"};

// The spans in a row view the constexpr arrays above and own nothing. Rows may share a list, as
// reopen and delete do, so a change to that list alters each event using it. A parameter added to
// a list also needs a value rule: a branch in enum_words, or one of the special cases in
// validate_analytics_event.
const EventSpec kEvents[] = {
    {"adx_first_seen", kBaseline, {}},
    {"adx_app_launch", kLaunch, {}},
    {"adx_app_active", kActivation, {}},
    {"adx_active_time", kActiveMs, {}},
    {"adx_auth_result", kAuthResult, {}},
    {"adx_view_opened", kView, {}},
    {"adx_search_used", kSearch, {}},
    {"adx_auth_started", kAuthStarted, {}},
    {"adx_update_check", kUpdateCheck, kUpdateCheckOptional},
    {"adx_update_stage", kUpdateStage, {}},
    {"adx_sync_finished", kSyncFinished, {}},
    {"adx_update_failed", kUpdateFailed, {}},
    {"adx_update_started", kUpdateStarted, {}},
    {"adx_workspace_ready", kWorkspace, {}},
    {"adx_update_verified", kUpdateVerified, {}},
    {"adx_filter_selected", kFilter, {}},
    {"adx_task_edit_local", kEdit, {}},
    {"adx_task_move_local", kMove, {}},
    {"adx_setting_changed", kSetting, {}},
    {"adx_calendar_result", kCalendar, {}},
    {"adx_version_observed", kVersionObserved, {}},
    {"adx_operation_failed", kOperationFailed, {}},
    {"adx_task_create_local", kCreateLocal, {}},
    {"adx_task_cloud_result", kCloudResult, {}},
    {"adx_update_unverified", kUnverified, {}},
    {"adx_task_reopen_local", kKindSave, {}},
    {"adx_task_delete_local", kKindSave, {}},
    {"adx_task_create_failed", kCreateFailed, {}},
    {"adx_task_create_attempt", kCreateAttempt, {}},
    {"adx_task_complete_local", kCreateLocal, {}},
};


// The words a parameter may take in this event; none when the parameter has no
// enumeration rule. `params` is the whole object (setting_value depends on setting_name).
std::optional<Words> enum_words(std::string_view event, std::string_view param, const Json& params) {
  // The macro returns from this function, so each use is an exit and the order of tests counts:
  // lists for a particular event come first, and the unconditional list after them serves the
  // remaining events.
  if (param == "baseline_kind") ARDUN_WORDS("existing_install", "fresh_install", "unknown");
  if (param == "launch_mode") ARDUN_WORDS("interactive", "autostart", "unknown");
  if (param == "activation_reason") ARDUN_WORDS("foreground_10s", "interaction");
  if (param == "result") {
    if (event == "adx_auth_result") ARDUN_WORDS("success", "cancelled", "failure");
    if (event == "adx_update_check") ARDUN_WORDS("available", "up_to_date", "failure");
    if (event == "adx_update_stage") ARDUN_WORDS("started", "completed", "failure", "cancelled");
    if (event == "adx_sync_finished") ARDUN_WORDS("success", "partial", "failure", "noop");
    if (event == "adx_update_verified") ARDUN_WORDS("success");
    if (event == "adx_task_cloud_result") ARDUN_WORDS("success", "terminal_failure");
    // Of the events in the table, only adx_calendar_result gets this far with a result.
    ARDUN_WORDS("success", "failure");
  }
  if (param == "error_code")
    ARDUN_WORDS("none", "network", "timeout", "offline", "unauthorized", "rate_limited", "permission", "storage",
                "conflict", "cancelled", "invalid_input", "updater", "unknown");
  if (param == "duration_bucket") ARDUN_WORDS("lt_1s", "s1_3", "s3_10", "s10_30", "gt_30s");
  if (param == "view_name")
    ARDUN_WORDS("list", "board", "calendar", "manage", "archive", "trash", "sync_status", "settings", "about");
  if (param == "result_count_bucket" || param == "pending_bucket" || param == "processed_bucket")
    ARDUN_WORDS("0", "1", "2_5", "6_20", "21_100", "gt_100");
  if (param == "entry_point") {
    if (event == "adx_auth_started") ARDUN_WORDS("main_button", "settings");
    if (event == "adx_update_started") ARDUN_WORDS("settings");
    // Completing a task shares the parameter list of creating one but not its words: "quick_add"
    // is accepted for the create events below and refused here.
    if (event == "adx_task_complete_local") ARDUN_WORDS("main_button", "shortcut", "task_detail");
    ARDUN_WORDS("main_button", "quick_add", "shortcut", "task_detail");
  }
  if (param == "account_state") ARDUN_WORDS("none", "some");
  if (param == "trigger") {
    if (event == "adx_update_check") ARDUN_WORDS("manual", "automatic");
    ARDUN_WORDS("manual", "interval", "focus", "startup", "mutation", "network_return");
  }
  if (param == "stage") {
    // A failed update may carry a fourth word for the case where download and install cannot be
    // told apart; adx_update_stage does not accept it.
    if (event == "adx_update_failed") ARDUN_WORDS("download", "install", "restart", "download_install_unknown");
    ARDUN_WORDS("download", "install", "restart");
  }
  if (param == "data_source") ARDUN_WORDS("cache", "cloud", "empty");
  if (param == "filter_name") ARDUN_WORDS("today", "tomorrow", "past", "all", "custom_list");
  if (param == "change_kind") ARDUN_WORDS("content", "due_date", "multiple");
  if (param == "task_kind") ARDUN_WORDS("task", "subtask");
  if (param == "save_mode") ARDUN_WORDS("queued");
  if (param == "move_kind") ARDUN_WORDS("reorder", "between_lists");
  if (param == "setting_name")
    ARDUN_WORDS("theme",           "language",        "autostart",        "minimize_on_launch",
                 "show_completed",  "show_task_count", "shortcut_enabled", "close_behavior");
  // The list hangs on a sibling member: with setting_name "theme", the value "dark" passes and
  // "on" does not. A missing or non-text name would fall through to on/off, but
  // validate_analytics_event has already refused such a name before it asks about the value.
  if (param == "setting_value") {
    auto it = params.find("setting_name");
    const std::string name = it != params.end() && it->is_string() ? it->get<std::string>() : std::string();
    if (name == "close_behavior") ARDUN_WORDS("tray", "exit");
    if (name == "language") ARDUN_WORDS("zh", "en");
    if (name == "theme") ARDUN_WORDS("light", "dark", "system");
    ARDUN_WORDS("on", "off");
  }
  if (param == "operation") {
    if (event == "adx_calendar_result") ARDUN_WORDS("update", "delete");
    if (event == "adx_operation_failed")
      ARDUN_WORDS("load_cache",      "load_tasks", "load_calendar", "setting_save", "archive_cleanup",
                   "task_edit",       "task_complete", "task_reopen", "task_delete",  "task_move");
    ARDUN_WORDS("create", "update", "delete", "move");
  }
  if (param == "transition") ARDUN_WORDS("baseline", "upgrade", "downgrade", "other");
  if (param == "retry_bucket") ARDUN_WORDS("0", "1", "2_5", "gt_5");
  if (param == "reason") ARDUN_WORDS("same_version", "rollback", "different_version");
  // No value here means that the parameter has no word rule at all, which the validator reports
  // with a different text than a word outside its list.
  return std::nullopt;
}

// These members are checked as versions in validate_analytics_event and have no branch in
// enum_words, so a new version parameter must be added here.
bool is_version_param(std::string_view param) {
  return param == "target_version" || param == "observed_version" || param == "previous_version";
}

bool contains(std::span<const std::string_view> list, std::string_view name) {
  for (std::string_view n : list)
    if (n == name) return true;
  return false;
}

// Both ends count: 1 and 60000 pass, 0 and 60001 do not. A negative number fails the lower bound,
// and a floating value such as 1500.0 fits neither branch and is refused.
bool valid_active_ms(const Json& v) {
  // An integer without fraction or exponent; built in code it may be stored signed.
  if (v.is_number_unsigned()) {
    const std::uint64_t ms = v.get<std::uint64_t>();
    return ms >= 1 && ms <= 60000;
  }
  if (v.is_number_integer()) {
    const std::int64_t ms = v.get<std::int64_t>();
    return ms >= 1 && ms <= 60000;
  }
  return false;
}

#undef ARDUN_WORDS

}  // namespace

std::span<const EventSpec> analytics_events() { return kEvents; }

// The pointer refers to the static table, so it stays valid and must not be freed. Null means an
// unknown name.
const EventSpec* find_analytics_event(std::string_view name) {
  for (const EventSpec& e : kEvents)
    if (e.name == name) return &e;
  return nullptr;
}

// The parameters come in by value and are handed back as they were, so callers go on with the
// returned object. Names and words are compared as exact, case-sensitive text.
Result<Json> validate_analytics_event(std::string_view name, Json params) {
  const EventSpec* spec = find_analytics_event(name);
  if (!spec) return err("Unknown analytics event");
  if (!params.is_object()) return err("Analytics parameters must be an object");
  // Together with the refusal of unlisted names in the loop below, this fixes the member set: all
  // required names, and beyond them only optional ones.
  for (std::string_view p : spec->required)
    if (!params.contains(std::string(p))) return err("Missing analytics parameter");
  // Json keeps members in ascending byte order, so setting_name comes before setting_value.
  for (auto it = params.begin(); it != params.end(); ++it) {
    const std::string& key = it.key();
    if (!contains(spec->required, key) && !contains(spec->optional, key)) return err("Unexpected analytics parameter");
    // The duration is the one numeric parameter, so it has to be handled before the test that
    // insists on text.
    if (key == "active_ms") {
      if (!valid_active_ms(*it)) return err("Invalid active duration");
      continue;
    }
    if (!it->is_string()) return err("Analytics value must be an enum");
    const std::string& value = it->get_ref<const std::string&>();
    if (is_version_param(key)) {
      // A first observation has no earlier version, and plan_lifecycle_events then sends
      // "unknown". The other two version members do not accept that word.
      if (key == "previous_version" && value == "unknown") continue;
      // The length is tested before the version parser runs: 32 bytes are still accepted, 33 are
      // not.
      if (value.size() > 32 || !semver::is_version(value)) return err("Invalid analytics version");
      continue;
    }
    std::optional<Words> words = enum_words(name, key, params);
    // Reached only by a name that the table lists but enum_words has no rule for; names foreign to
    // the event were already refused above.
    if (!words) return err("Unexpected analytics field");
    bool found = false;
    for (std::string_view w : *words)
      if (w == value) found = true;
    if (!found) return err("Invalid analytics enum");
  }
  // The pairing works both ways: "available" without target_version fails, and so does
  // "up_to_date" or "failure" with one. It comes last because both members have passed their own
  // checks by now.
  if (name == "adx_update_check") {
    auto result = params.find("result");
    const bool available = result != params.end() && result->is_string() && *result == "available";
    if (params.contains("target_version") != available) return err("Update target does not match result");
  }
  return params;
}

}  // namespace ardun
