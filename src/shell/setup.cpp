#include "shell/setup.hpp"

#include <optional>
#include <string>

#include "shell/autostart.hpp"
#include "shell/tray.hpp"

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

Status setup_app(App& app) {
  // Analytics bootstrap (install kind, analytics-state.json) goes first, under the
  // analytics state lock, once the analytics state exists.

  // Local stores: quarantine_legacy_cache, then open_preferences_db; their success makes
  // `stores_ready` for the activity tracker. Interface language: read_ui_language
  // replaces the analytics state's "en" and labels the tray. Until the preferences
  // store exists no language is stored, which counts as "en".
  std::optional<std::string> ui_language;

  // The activity tracker thread and the maker account's start-up task start here.

  migrate_legacy_autostart(app);

  std::optional<platform::AppIcon> icon = app.platform().windows->default_window_icon();
  if (!icon) return {};
  return build_tray(app, *icon, ui_language);
}

}  // namespace ardun
