#pragma once
// Analytics of task changes and setting changes. A task change notes its origin and the
// consent epoch when its command begins; its local and cloud results are reported only
// under that same epoch, and never when it had none.
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace ardun {

class App;

struct MutationAnalytics {
  std::optional<std::string> epoch;  // absent while analytics was off or suppressed
  std::string entry_point;           // "main_button", "quick_add", "shortcut", "task_detail"
  std::string task_kind;             // "task" or "subtask"
  std::string surface;               // "main" or "quick_add"
};

// The record as the queue stores it: epoch (null when absent), entry_point, task_kind,
// surface, in this order.
OrderedJson mutation_analytics_json(const MutationAnalytics& analytics);
std::string serialize_mutation_analytics(const MutationAnalytics& analytics);

// The window and entry point decide surface and entry point; an entry point outside the
// four words falls back to the window's default. An absent `analytics` argument is
// (none, false).
MutationAnalytics mutation_analytics_for(std::string_view window, const std::optional<std::string>& entry_point,
                                         bool subtask, std::optional<std::string> epoch);
MutationAnalytics build_mutation_analytics(App& app, std::string_view window,
                                           const std::optional<std::string>& entry_point, bool suppress,
                                           bool subtask);

// The event's parameters with `task_kind` set and, for the create events and
// adx_task_complete_local, `entry_point` (replacing members of those names).
Json task_event_parameters(const MutationAnalytics& analytics, std::string_view name, Json params);
// Records a task event under the record's epoch; a record without one drops it.
void track_task_event(const MutationAnalytics& analytics, App& app, const std::string& name, Json params);

struct SettingChangeEvent {
  std::string_view setting_name;
  std::string_view setting_value;
};

// The event a stored setting value gives, or none for any other key or value.
std::optional<SettingChangeEvent> setting_change_event(std::string_view key, const std::optional<std::string>& value);
// Records adx_setting_changed on the "settings" surface; a language change first sets the
// interface language reported with every event.
void track_setting_change(App& app, std::string_view key, const std::optional<std::string>& value);

}  // namespace ardun
