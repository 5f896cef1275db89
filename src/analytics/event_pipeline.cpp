/*
 * Takes a recorded event from validation to the sender page. Tracking validates, then under the
 * state lock checks consent and epoch, adds the common properties and stamps the event with the
 * current epoch. While the sender is not ready the event may wait in the queue; otherwise it is
 * delivered as a script call. Delivery takes the lock anew and repeats the consent and epoch
 * checks, since either may have changed in between.
 */
#include "analytics/event_pipeline.hpp"

#include <array>

#include "analytics/event_schema.hpp"
#include "core/app.hpp"

namespace ardun {

namespace {

constexpr std::array<std::string_view, 6> kSurfaces = {"main", "tray", "system", "settings", "quick_add", "background"};
constexpr auto kSenderReadyWindow = std::chrono::seconds(10);

// Runs after validation, so these values replace a parameter of the same name. The caller holds
// the state lock.
void add_common_properties(Json& params, const AnalyticsRecord& r, const App& app, const std::string& surface) {
  params["schema_version"] = 1;
  params["app_version"] = app.config().version;
  params["app_platform"] = "windows";
  params["release_channel"] = "stable";
  params["surface"] = surface;
  params["lifecycle_state"] = r.in_foreground ? "foreground" : "background";
  params["ui_language"] = r.ui_language;
}

}  // namespace

bool is_analytics_surface(std::string_view surface) {
  for (std::string_view s : kSurfaces)
    if (s == surface) return true;
  return false;
}

// Lets a longer operation remember the consent it began under: if consent is withdrawn and given
// again meanwhile, the epoch differs and its event is dropped.
std::optional<std::string> capture_analytics_epoch(App& app) {
  AnalyticsService* service = get_analytics_service(app);
  if (!service) return std::nullopt;
  auto guard = service->state_lock.lock();
  if (!guard.ok()) return std::nullopt;
  if (!service->record.enabled || !service->record.epoch) return std::nullopt;
  return service->record.epoch;
}

void track_analytics_event(App& app, const std::optional<std::string>& epoch, const std::string& name, Json params,
                           const std::string& surface) {
  auto validated = validate_analytics_event(name, std::move(params));
  if (!validated.ok()) return;
  if (!is_analytics_surface(surface)) return;
  AnalyticsService* service = get_analytics_service(app);
  if (!service) return;
  AnalyticsEvent event;
  {
    auto guard = service->state_lock.lock();
    if (!guard.ok()) return;
    AnalyticsRecord& r = service->record;
    if (!r.enabled || r.sender_failed) return;
    // A null epoch skips this comparison, and the event goes out under whatever consent stands
    // now.
    if (epoch && (!r.epoch || *r.epoch != *epoch)) return;
    add_common_properties(*validated, r, app, surface);
    event = AnalyticsEvent{r.epoch.value_or(std::string()), name, std::move(*validated)};
    if (!r.sender_ready) {
      const auto now = app.platform().clock->monotonic_now();
      // A start time that was not set counts as outside the window. With 50 events waiting, the
      // next one empties the queue and is lost too.
      if (r.sender_started_at && now - *r.sender_started_at <= kSenderReadyWindow &&
          r.pending_events.size() < kMaxPendingEvents) {
        r.pending_events.push_back(std::move(event));
        return;
      }
      // A sender that stays unready, or a full queue, loses every waiting event.
      clear_pending_events(r);
      return;
    }
  }
  // deliver_to_sender locks the state itself, so the block above has to end first.
  deliver_to_sender(app, std::move(event));
}

void track_if_captured(App& app, const std::optional<std::string>& epoch, const std::string& name, Json params,
                       const std::string& surface) {
  // Here a null epoch means no consent when the work began, so nothing is sent.
  if (!epoch) return;
  track_analytics_event(app, epoch, name, std::move(params), surface);
}

std::string serialize_analytics_event(const AnalyticsEvent& event) {
  // Json keeps the parameters in ascending member order.
  return "{\"name\":" + to_json_text(Json(event.name)) + ",\"params\":" + to_json_text(event.params) + "}";
}

// The "&&" makes the call do nothing on a page that has not defined the function yet.
std::string sender_delivery_script(const AnalyticsEvent& event) {
  return "window.__ardunDeliver && window.__ardunDeliver(" + serialize_analytics_event(event) + ");";
}

void deliver_to_sender(App& app, AnalyticsEvent event) {
  AnalyticsService* service = get_analytics_service(app);
  platform::SenderHost* sender = app.platform().sender;
  if (!service || !sender) return;
  auto guard = service->state_lock.lock();
  if (!guard.ok()) return;
  AnalyticsRecord& r = service->record;
  if (!r.enabled || !r.sender_ready || !r.epoch || *r.epoch != event.epoch) return;
  if (!sender->exists()) return;
  const std::string script = sender_delivery_script(event);
  // Only posted to the event loop, so nothing waits on the page under the lock.
  if (!sender->evaluate(script).ok()) return;
  ++r.attempted;
  r.recent_events.push_back(event.name);
  while (r.recent_events.size() > kMaxRecentEvents) r.recent_events.pop_front();
}

}  // namespace ardun
