/*
 * Carries out a consent change from the saved preference through to the clean-up behind it, and
 * reports the current state. A change holds the sender lock from start to end, and the state lock
 * for the record update and its save. Giving consent draws a new epoch and then asks for the
 * sender. Withdrawing first switches the record off, then erases stored contexts, closes the
 * sender and hands its profile to a detached thread for deletion. Both windows are told once these
 * steps have gone through.
 */
#include "analytics/consent.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <thread>
#include <vector>

#include "analytics/analytics_service.hpp"
#include "analytics/analytics_state.hpp"
#include "analytics/sender.hpp"
#include "core/app.hpp"

namespace ardun {

namespace {

constexpr const char* kCacheFileName = "google_tasks_cache.sqlite3";
constexpr int kBusyTimeoutMs = 5000;
constexpr int kRemovalAttempts = 10;
constexpr auto kRemovalWait = std::chrono::milliseconds(500);

// The caller holds the state lock. Clearing the once-per-session flags starts them afresh for the
// next consent; the language, the install kind and the last-tick and last-foreground times stay as
// they are.
void reset_runtime_state(AnalyticsRecord& r) {
  r.sender_ready = false;
  r.sender_failed = false;
  r.isolation_verified = false;
  r.app_launch_sent = false;
  r.app_active_sent = false;
  r.workspace_ready_sent = false;
  r.active_time_flushed = false;
  clear_pending_events(r);
  r.sender_started_at.reset();
  r.foreground_ms = 0;
  r.pending_active_ms = 0;
  r.attempted = 0;
  r.processed = 0;
  r.update_dedupe_keys.clear();
  r.recent_events.clear();
  r.audit.reset();
}

void write_disabled_directly(const std::filesystem::path& path) {
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    (void)std::fwrite(kDisabledStateText.data(), 1, kDisabledStateText.size(), f);
    (void)std::fclose(f);
  }
}

void emit_analytics_changed(App& app) {
  platform::EventSink* events = app.platform().events;
  if (!events) return;
  (void)events->emit_to("main", kAnalyticsChangedEvent, OrderedJson(nullptr));
  (void)events->emit_to("quick-add", kAnalyticsChangedEvent, OrderedJson(nullptr));
}

bool is_regular_file_not_link(const std::filesystem::path& p) {
  struct stat st {};
  // lstat does not follow links, so a link bearing the database's name is passed over.
  return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void clear_contexts_in(const std::filesystem::path& db_path) {
  sqlite3* db = nullptr;
  // Read-write without create: a database that vanished is not made anew.
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    // A sync writing at the same moment must not make the withdrawal skip this database.
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    (void)sqlite3_exec(db,
                       "UPDATE pending_queue SET analytics_context = NULL, analytics_sent = 1 "
                       "WHERE analytics_context IS NOT NULL",
                       nullptr, nullptr, nullptr);
  }
  // Outside the test because SQLite can hand back a handle even when opening fails; closing a null
  // one does nothing.
  sqlite3_close(db);
}

}  // namespace

bool is_analytics_window(std::string_view window) { return window == "main" || window == "quick-add"; }

Status set_analytics_enabled(App& app, std::string_view window, bool enabled) {
  if (!is_analytics_window(window)) return err(std::string(kAnalyticsWindowText));
  AnalyticsService* service = get_analytics_service(app);
  if (!service) return err(std::string(kAnalyticsUnavailableText));
  auto sender_guard = service->sender_lock.lock();
  if (!sender_guard.ok()) return err(std::string(kAnalyticsUnavailableText));

  std::optional<std::string> old_epoch;
  Status saved;
  {
    auto guard = service->state_lock.lock();
    if (!guard.ok()) return err(std::string(kAnalyticsUnavailableText));
    AnalyticsRecord& r = service->record;
    if (r.enabled == enabled) return {};
    // Kept for undoing: a failed save while giving consent puts these five fields back, whereas a
    // failed withdrawal stays off in memory.
    const PersistedAnalytics before = persisted_of(r);
    // Copied before the record is overwritten, as it names the profile folder to delete.
    old_epoch = r.epoch;
    // Starts blank, so either change also drops first_seen, observed_version and pending_update.
    PersistedAnalytics next;
    next.enabled = enabled;
    if (enabled) next.epoch = new_analytics_epoch();
    apply_persisted(r, std::move(next));
    reset_runtime_state(r);
    saved = save_analytics_state(r);
    if (!saved.ok()) {
      if (enabled) {
        apply_persisted(r, before);
      } else if (r.state_path) {
        write_disabled_directly(*r.state_path);
      }
    }
  }

  // The state lock has been released here; the sender lock still keeps a second consent change
  // out.
  if (enabled && saved.ok()) {
    if (auto s = ensure_analytics_sender(app); !s.ok()) return s;
  }
  if (!enabled) {
    clear_queued_analytics_context(app);
    if (analytics_sender_exists(app)) {
      (void)stop_sender_script(app);
      (void)clear_sender_data(app);
      if (!close_analytics_sender(app).ok()) return err(std::string(kCloseSenderFailedText));
    }
    // Comes after the close, so the folder is not removed while the sender still exists; a failed
    // close returns before this.
    if (old_epoch) schedule_profile_removal(app, *old_epoch);
  }
  emit_analytics_changed(app);
  return saved;
}

Result<OrderedJson> analytics_status(App& app, std::string_view window) {
  if (!is_analytics_window(window)) return err(std::string(kAnalyticsWindowText));
  AnalyticsService* service = get_analytics_service(app);
  if (!service) return err(std::string(kAnalyticsUnavailableText));
  auto guard = service->state_lock.lock();
  if (!guard.ok()) return err(std::string(kAnalyticsUnavailableText));
  const AnalyticsRecord& r = service->record;
  OrderedJson j = OrderedJson::object();
  j["enabled"] = r.enabled;
  j["available"] = true;
  j["environment"] = "production";
  j["sender_ready"] = r.sender_ready;
  j["sender_failed"] = r.sender_failed;
  j["isolation_verified"] = r.isolation_verified;
  j["attempted"] = r.attempted;
  j["processed"] = r.processed;
  OrderedJson recent = OrderedJson::array();
  for (const std::string& name : r.recent_events) recent.push_back(name);
  j["recent_events"] = std::move(recent);
  j["audit"] = nullptr;
  return j;
}

void clear_queued_analytics_context(App& app) {
  auto folder = resolve_app_data_folder(app);
  if (!folder.ok()) return;
  std::vector<std::filesystem::path> candidates{*folder / kCacheFileName};
  std::error_code ec;
  // With no accounts folder, the error code is set and the loop does not run, yet the database
  // outside it is still handled.
  for (std::filesystem::directory_iterator it(*folder / "accounts", ec), end; !ec && it != end; it.increment(ec))
    candidates.push_back(it->path() / kCacheFileName);
  for (const auto& candidate : candidates)
    if (is_regular_file_not_link(candidate)) clear_contexts_in(candidate);
}

void schedule_profile_removal(App& app, const std::string& epoch) {
  if (!is_analytics_epoch(epoch)) return;
  auto local = resolve_local_data_folder(app);
  if (!local.ok()) return;
  std::filesystem::path root = *local / kAnalyticsProfilesFolder;
  std::filesystem::path target = root / epoch;
  // The detached thread gets its own copies of the paths and a plain pointer to the clock, which
  // must outlive it.
  platform::Clock* clock = app.platform().clock;
  std::thread([clock, local = *local, root, target] { remove_analytics_profile(*clock, local, root, target); })
      .detach();
}

bool remove_folder_tree(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return !ec;
}

void remove_analytics_profile(platform::Clock& clock, const std::filesystem::path& local_folder,
                              const std::filesystem::path& root, const std::filesystem::path& target,
                              const FolderRemover& remove) {
  for (int attempt = 0; attempt < kRemovalAttempts; ++attempt) {
    // The wait precedes even the first attempt, so ten failures take at least 5 seconds.
    clock.sleep_for(kRemovalWait);
    std::error_code ec;
    const auto local = std::filesystem::canonical(local_folder, ec);
    if (ec) return;
    const auto canonical_root = std::filesystem::canonical(root, ec);
    if (ec) return;
    const auto canonical_target = std::filesystem::canonical(target, ec);
    // A target that does not resolve, such as one already gone, ends the attempts instead of using
    // up the rest.
    if (ec) return;
    // Canonical paths resolve links, so a profile swapped for a link to elsewhere fails
    // the parent test and nothing outside the root is touched.
    const auto rel = canonical_root.lexically_relative(local);
    // With local "/d", a root "/d/p" gives "p" and passes; "/e" gives "../e" and "/d" itself gives
    // ".", and both are refused.
    if (rel.empty() || rel.native().starts_with("..") || rel == ".") return;
    if (canonical_target.parent_path() != canonical_root) return;
    if (remove(canonical_target)) return;
  }
}

}  // namespace ardun
