/*
 * Lets the front end report a fixed set of events and holds back repeats. A report passes the
 * window, name and schema checks, then the consent and repeat rules under the service's state
 * lock, and after that lock is released it goes to the pipeline without a captured epoch. Update
 * reports also maintain the remembered update that the lifecycle events later compare with the
 * running version.
 */
#include "analytics/frontend_events.hpp"

#include <array>

#include "analytics/analytics_service.hpp"
#include "analytics/analytics_state.hpp"
#include "analytics/consent.hpp"
#include "analytics/event_pipeline.hpp"
#include "analytics/event_schema.hpp"
#include "analytics/sender.hpp"
#include "core/app.hpp"

namespace ardun {

namespace {

constexpr std::array<std::string_view, 8> kFrontendEvents = {
    "adx_view_opened",  "adx_search_used",  "adx_filter_selected", "adx_workspace_ready",
    "adx_update_check", "adx_update_stage", "adx_update_started",  "adx_update_failed"};

std::string member_text(const Json& params, const char* key) {
  auto it = params.find(key);
  return it == params.end() ? std::string("null") : to_json_text(*it);
}

}  // namespace

bool is_frontend_event(std::string_view name) {
  for (std::string_view n : kFrontendEvents)
    if (n == name) return true;
  return false;
}

// A start report for 1.2.0 has no stage or result and gives adx_update_started:"1.2.0":null:null.
// The quotes come from the JSON text.
std::string update_dedupe_key(std::string_view name, const Json& params) {
  std::string key(name);
  if (name == "adx_update_failed") return key;
  for (const char* member : {"target_version", "stage", "result"}) key += ":" + member_text(params, member);
  return key;
}

void purge_update_dedupe_keys(std::set<std::string>& keys) {
  for (auto it = keys.begin(); it != keys.end();) it = it->starts_with("adx_update_") ? keys.erase(it) : std::next(it);
}

Status track_frontend_event(App& app, std::string_view window, const std::string& name, Json params) {
  if (!is_analytics_window(window)) return err(std::string(kAnalyticsWindowText));
  if (!is_frontend_event(name)) return err(std::string(kNativeResultOnlyText));
  ARDUN_ASSIGN(Json validated, validate_analytics_event(name, std::move(params)));
  AnalyticsService* service = get_analytics_service(app);
  if (!service) return err(std::string(kAnalyticsUnavailableText));
  {
    auto guard = service->state_lock.lock();
    if (!guard.ok()) return err(std::string(kAnalyticsUnavailableText));
    AnalyticsRecord& r = service->record;
    if (!r.enabled) return {};
    if (name == "adx_workspace_ready") {
      if (r.workspace_ready_sent) return {};
      // Set before the event is handed on, so a second report stops above. handle_sender_title
      // clears it when the sender becomes ready too late.
      r.workspace_ready_sent = true;
    }
    if (name.starts_with("adx_update_")) {
      // Clearing must precede the insert below: a repeated start for the same version then counts
      // as new, and so do the stages that follow it.
      if (name == "adx_update_started") purge_update_dedupe_keys(r.update_dedupe_keys);
      std::string key = update_dedupe_key(name, validated);
      if (name != "adx_update_check") {
        if (!r.update_dedupe_keys.insert(std::move(key)).second) return {};
        if (name == "adx_update_started") {
          r.pending_update = PendingUpdate{validated["target_version"].get<std::string>(), app.config().version};
          ARDUN_TRY(save_analytics_state(r));
        } else if (name == "adx_update_failed") {
          r.pending_update.reset();
          (void)save_analytics_state(r);
        }
      }
    }
  }
  track_analytics_event(app, std::nullopt, name, std::move(validated),
                        name.starts_with("adx_update_") ? "settings" : "main");
  return {};
}

}  // namespace ardun
