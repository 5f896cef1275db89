/*
 * Describes task and setting changes in the words of the event schema. For a task,
 * build_mutation_analytics gathers surface, entry point, task kind and the consent epoch into one
 * value, which can be written as JSON; track_task_event merges it into an event's parameters and
 * records the event under that epoch. A setting change needs no such value: a table maps key and
 * stored text to schema words, and a pair not listed reports nothing.
 */
#include "analytics/task_events.hpp"

#include <array>

#include "analytics/analytics_service.hpp"
#include "analytics/event_pipeline.hpp"

namespace ardun {

namespace {

// The same four words the schema accepts as entry_point of the create events; the two lists must
// change together.
constexpr std::array<std::string_view, 4> kEntryPoints = {"shortcut", "quick_add", "main_button", "task_detail"};

struct SettingRow {
  std::string_view key;
  std::string_view stored;
  std::string_view setting_name;
  std::string_view setting_value;
};

// The last two columns must be words the schema allows, which is why "minimizeToTray" becomes
// "tray" and "true" becomes "on". The schema's autostart and shortcut_enabled have no row, so they
// are not reported from here.
constexpr SettingRow kSettingRows[] = {
    {"pellumoTheme", "light", "theme", "light"},
    {"pellumoTheme", "dark", "theme", "dark"},
    {"pellumoTheme", "system", "theme", "system"},
    {"pellumoLanguage", "zh", "language", "zh"},
    {"pellumoLanguage", "en", "language", "en"},
    {"pellumoShowTaskCount", "true", "show_task_count", "on"},
    {"pellumoShowTaskCount", "false", "show_task_count", "off"},
    {"pellumoShowCompletedTasks", "true", "show_completed", "on"},
    {"pellumoShowCompletedTasks", "false", "show_completed", "off"},
    {"pellumoCloseButtonBehavior", "exit", "close_behavior", "exit"},
    {"pellumoCloseButtonBehavior", "minimizeToTray", "close_behavior", "tray"},
    {"pellumoLaunchMinimizedOnStart", "true", "minimize_on_launch", "on"},
    {"pellumoLaunchMinimizedOnStart", "false", "minimize_on_launch", "off"},
};

// The schema refuses entry_point on the other task events, so adding it there would lose the
// event.
bool carries_entry_point(std::string_view name) {
  return name.starts_with("adx_task_create_") || name == "adx_task_complete_local";
}

}  // namespace

OrderedJson mutation_analytics_json(const MutationAnalytics& a) {
  OrderedJson j = OrderedJson::object();
  j["epoch"] = a.epoch ? OrderedJson(*a.epoch) : OrderedJson(nullptr);
  j["entry_point"] = a.entry_point;
  j["task_kind"] = a.task_kind;
  j["surface"] = a.surface;
  return j;
}

std::string serialize_mutation_analytics(const MutationAnalytics& a) { return to_json_text(mutation_analytics_json(a)); }

// The window sets the defaults and a known entry point replaces just that field: "quick-add" with
// "shortcut" keeps the surface "quick_add" but reports "shortcut". An unknown word leaves the
// default in place.
MutationAnalytics mutation_analytics_for(std::string_view window, const std::optional<std::string>& entry_point,
                                         bool subtask, std::optional<std::string> epoch) {
  const bool quick_add = window == "quick-add";
  MutationAnalytics a;
  a.surface = quick_add ? "quick_add" : "main";
  a.entry_point = quick_add ? "quick_add" : "main_button";
  if (entry_point)
    for (std::string_view word : kEntryPoints)
      if (*entry_point == word) a.entry_point = std::string(word);
  a.task_kind = subtask ? "subtask" : "task";
  a.epoch = std::move(epoch);
  return a;
}

MutationAnalytics build_mutation_analytics(App& app, std::string_view window,
                                           const std::optional<std::string>& entry_point, bool suppress,
                                           bool subtask) {
  // Suppressing leaves the epoch empty, and track_task_event drops whatever has no epoch.
  return mutation_analytics_for(window, entry_point, subtask,
                                suppress ? std::nullopt : capture_analytics_epoch(app));
}

// Parameters that are not an object are replaced by an empty one, and the fields set here
// overwrite members of the same name.
Json task_event_parameters(const MutationAnalytics& a, std::string_view name, Json params) {
  if (!params.is_object()) params = Json::object();
  if (carries_entry_point(name)) params["entry_point"] = a.entry_point;
  params["task_kind"] = a.task_kind;
  return params;
}

void track_task_event(const MutationAnalytics& a, App& app, const std::string& name, Json params) {
  if (!a.epoch) return;
  track_analytics_event(app, a.epoch, name, task_event_parameters(a, name, std::move(params)), a.surface);
}

std::optional<SettingChangeEvent> setting_change_event(std::string_view key, const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  for (const SettingRow& row : kSettingRows)
    if (row.key == key && row.stored == *value) return SettingChangeEvent{row.setting_name, row.setting_value};
  return std::nullopt;
}

void track_setting_change(App& app, std::string_view key, const std::optional<std::string>& value) {
  auto event = setting_change_event(key, value);
  if (!event) return;
  // Runs only for a listed pair, so the language set here is "zh" or "en". It is stored whether or
  // not consent is given, and a failed lock does not hold back the event.
  if (key == "pellumoLanguage") {
    if (AnalyticsService* service = get_analytics_service(app)) {
      auto guard = service->state_lock.lock();
      if (guard.ok()) service->record.ui_language = *value;
    }
  }
  Json params = Json::object();
  params["setting_name"] = std::string(event->setting_name);
  params["setting_value"] = std::string(event->setting_value);
  track_analytics_event(app, std::nullopt, "adx_setting_changed", std::move(params), "settings");
}

}  // namespace ardun
