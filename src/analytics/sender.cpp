/*
 * Creates, watches and tears down the hidden page that forwards events. The page answers through
 * its window title: handle_sender_title reads isolation, readiness, failure and progress signals
 * from it and updates the shared record under the state lock. Isolation must be confirmed before
 * readiness counts. Once ready, the lifecycle events go first, then the queued ones, and then the
 * main window is told.
 */
#include "analytics/sender.hpp"

#include "analytics/analytics_service.hpp"
#include "analytics/consent.hpp"
#include "analytics/event_pipeline.hpp"
#include "analytics/lifecycle_events.hpp"
#include "common/url.hpp"
#include "core/app.hpp"

namespace ardun {

Status ensure_analytics_sender(App& app) {
  AnalyticsService* service = get_analytics_service(app);
  if (!service) return err(std::string(kAnalyticsUnavailableText));
  platform::SenderHost* host = app.platform().sender;
  {
    auto guard = service->state_lock.lock();
    if (!guard.ok()) return err(std::string(kAnalyticsUnavailableText));
    AnalyticsRecord& r = service->record;
    if (!r.enabled || r.sender_failed) return {};
    if (!host) return {};
    if (host->exists()) return {};
    // Set before the page is created, so the ten seconds allowed in handle_sender_title include
    // the creation itself, and no readiness of an earlier page carries over.
    r.sender_started_at = app.platform().clock->monotonic_now();
    r.sender_ready = false;
  }
  std::string epoch;
  {
    auto guard = service->state_lock.lock();
    if (!guard.ok()) return err(std::string(kAnalyticsUnavailableText));
    if (!service->record.epoch) return err(std::string(kConsentUnavailableText));
    epoch = *service->record.epoch;
  }
  auto local = resolve_local_data_folder(app);
  if (!local.ok()) return err(std::string(kAnalyticsUnavailableText));
  platform::SenderSpec spec;
  spec.label = kAnalyticsSenderLabel;
  spec.url = kAnalyticsSenderUrl;
  spec.title = kAnalyticsSenderTitle;
  spec.width = 1;
  spec.height = 1;
  spec.visible = false;
  spec.focused = false;
  spec.skip_taskbar = true;
  // The epoch is part of the profile path, so pages made under different epochs keep their data in
  // different folders.
  spec.profile = *local / kAnalyticsProfilesFolder / epoch;
  spec.bridge = false;
  spec.allow_navigation = [](const std::string& url) { return is_analytics_page_url(url); };
  // The epoch is captured by copy because the local is gone when titles arrive; app is captured by
  // reference and must outlive the sender.
  spec.on_title = [&app, epoch](const std::string& title) { handle_sender_title(app, epoch, title); };
  if (!host->create(spec).ok()) return err(std::string(kSenderInitFailedText));
  return {};
}

// An address that does not parse is refused. The https form needs exactly this host, while the
// custom scheme passes with whatever host it names.
bool is_analytics_page_url(std::string_view address) {
  auto parsed = url::parse_url(address);
  if (!parsed.ok()) return false;
  if (parsed->scheme == "adxmetrics") return true;
  return parsed->scheme == "https" && parsed->host && *parsed->host == "adxmetrics.localhost";
}

bool analytics_sender_exists(App& app) {
  platform::SenderHost* host = app.platform().sender;
  return host && host->exists();
}

// Without a host, this function and the two below answer an error, whereas ensure_analytics_sender
// treats that case as success.
Status stop_sender_script(App& app) {
  platform::SenderHost* host = app.platform().sender;
  if (!host) return err("no analytics sender");
  return host->evaluate(kStopSenderScript);
}

Status clear_sender_data(App& app) {
  platform::SenderHost* host = app.platform().sender;
  if (!host) return err("no analytics sender");
  return host->clear_data();
}

Status close_analytics_sender(App& app) {
  platform::SenderHost* host = app.platform().sender;
  if (!host) return err("no analytics sender");
  return host->destroy();
}

std::optional<std::uint64_t> processed_count_of(std::string_view title) {
  constexpr std::string_view kPrefix = "adx-processed-";
  if (!title.starts_with(kPrefix)) return std::nullopt;
  std::string_view digits = title.substr(kPrefix.size());
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying so that n cannot wrap. 18446744073709551615 is accepted; with a
    // final 6 the limit drops to 1844674407370955160, the earlier digits exceed it, and there is
    // no result.
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

void handle_sender_title(App& app, const std::string& epoch, const std::string& title) {
  const std::optional<std::string> current = capture_analytics_epoch(app);
  if (!current || *current != epoch) return;
  AnalyticsService* service = get_analytics_service(app);
  if (!service) return;
  if (title == "adx-isolation-ok") {
    if (auto guard = service->state_lock.lock(); guard.ok()) service->record.isolation_verified = true;
    return;
  }
  if (title == "adx-isolation-failed" || title == "adx-load-failed") {
    if (auto guard = service->state_lock.lock(); guard.ok()) {
      // While this is set, ensure_analytics_sender creates no page and a ready title is ignored.
      service->record.sender_failed = true;
      clear_pending_events(service->record);
    }
    return;
  }
  if (title == "adx-ready") {
    // The queue is swapped into this local under the lock because delivery happens after its
    // release; track_lifecycle_events takes the same lock itself.
    std::deque<AnalyticsEvent> queued;
    {
      auto guard = service->state_lock.lock();
      if (!guard.ok()) return;
      AnalyticsRecord& r = service->record;
      if (!r.enabled || r.sender_failed || !r.isolation_verified) return;
      r.sender_ready = true;
      const auto now = app.platform().clock->monotonic_now();
      // Exactly 10 seconds is still in time. A missing start time counts as late.
      if (!r.sender_started_at || now - *r.sender_started_at > std::chrono::seconds(10)) {
        // Too late: the waiting events are stale, and the once-per-session ones may go again.
        clear_pending_events(r);
        r.app_active_sent = false;
        r.workspace_ready_sent = false;
      } else {
        queued.swap(r.pending_events);
      }
      r.sender_started_at.reset();
    }
    track_lifecycle_events(app);
    for (AnalyticsEvent& e : queued) deliver_to_sender(app, std::move(e));
    if (platform::EventSink* events = app.platform().events)
      (void)events->emit_to("main", kAnalyticsChangedEvent, OrderedJson(nullptr));
    return;
  }
  if (title.size() > std::string_view("adx-processed-").size()) {
    if (auto n = processed_count_of(title)) {
      // The number from the title replaces the stored count and is not added to it.
      if (auto guard = service->state_lock.lock(); guard.ok()) service->record.processed = *n;
    }
  }
}

}  // namespace ardun
