#include "shell/setup.hpp"

#include <sys/stat.h>

#include <optional>
#include <string>

#include "analytics/analytics_service.hpp"
#include "analytics/analytics_state.hpp"
#include "common/private_files.hpp"
#include "product_identity/product_account_restore.hpp"
#include "shell/autostart.hpp"
#include "shell/tray.hpp"
#include "sync_engine/app_preferences.hpp"
#include "sync_engine/legacy_quarantine.hpp"

namespace ardun {

static void startup_migration_error(std::FILE* out, const std::string& text) {
  std::fprintf(out, "Ardun startup migration: %s\n", text.c_str());
  std::fflush(out);
}

void migrate_legacy_autostart(App& app, std::FILE* err_out) {
  platform::LoginStart& login = *app.platform().login_start;
  auto exe = login.current_executable();
  if (!exe.ok()) return startup_migration_error(err_out, exe.error());
  auto enabled = login.is_enabled(kLegacyAutostartEntryName);
  if (!enabled.ok()) return startup_migration_error(err_out, enabled.error());
  if (!*enabled) return;
  if (auto s = enable_autostart(app); !s.ok()) return startup_migration_error(err_out, s.error());
  if (auto s = login.disable(kLegacyAutostartEntryName); !s.ok()) startup_migration_error(err_out, s.error());
}

void bootstrap_analytics(App& app) {
  AnalyticsService* analytics = get_analytics_service(app);
  if (!analytics) return;
  auto guard = analytics->state_lock.lock();
  if (!guard.ok()) return;
  auto folder = resolve_app_data_folder(app);
  if (!folder.ok()) return;
  struct stat st {};  // stat follows links
  const bool found = ::stat((*folder / "google_tasks_cache.sqlite3").c_str(), &st) == 0;
  analytics->record.install_kind = found ? "existing_install" : "unknown";
  load_analytics_state(analytics->record, *folder);
}

Status setup_app(App& app, const TrackerStart& start_tracker) {
  // Folders and files from before they were created private, or copied in, are made the
  // user's own before anything is read from them.
  if (auto folder = resolve_app_data_folder(app); folder.ok()) tighten_private_tree(*folder);
  if (auto folder = resolve_local_data_folder(app); folder.ok()) tighten_private_tree(*folder);

  bootstrap_analytics(app);

  // Local stores: the legacy cache is quarantined first; every error here is dropped.
  bool stores_ready = false;
  if (auto folder = resolve_app_data_folder(app); folder.ok()) {
    if (quarantine_legacy_cache(app, *folder).ok()) {
      // Opening runs the one-time copy of the old global settings; the connection goes.
      stores_ready = open_preferences_db(app).ok();
    }
  }

  // Interface language: replaces the analytics state's "en" and labels the tray; none
  // stored counts as "en".
  std::optional<std::string> ui_language = read_ui_language(app);
  if (AnalyticsService* analytics = get_analytics_service(app); analytics && ui_language) {
    if (auto guard = analytics->state_lock.lock(); guard.ok()) analytics->record.ui_language = *ui_language;
  }

  if (start_tracker) start_tracker(stores_ready);
  // The maker account's start-up restore; nobody waits for it.
  spawn_startup_product_task(app);

  migrate_legacy_autostart(app);

  std::optional<platform::AppIcon> icon = app.platform().windows->default_window_icon();
  if (!icon) return {};
  return build_tray(app, *icon, ui_language);
}

}  // namespace ardun
