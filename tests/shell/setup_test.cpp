/*
 * Runs the start-up hook and its parts against the headless platform: moving a login entry from
 * its legacy name to the current one, opening the preferences, reading the language, starting
 * analytics and building the tray. The hook is judged by what it leaves behind in the login
 * entries, the preferences file, the tray menu and the analytics record. An unusable language or
 * unreadable preferences fall back to English, and a missing default icon means no tray. A tray
 * icon that the host refuses to create makes the hook fail.
 */
#include "shell/setup.hpp"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include "analytics/analytics_service.hpp"
#include "shell/tray.hpp"
#include "sync_engine/app_preferences.hpp"
#include "support/shell_fixture.hpp"

namespace ardun {
namespace {

using platform::headless::LoginEntryRecord;
using testing::ShellFixture;

// Standard-error lines written by one migration.
std::vector<std::string> migrate_and_read_lines(ShellFixture& f) {
  // A temporary file lets the test read back what the migration wrote; it is deleted when closed.
  // The rewind below is required between writing and reading on the same stream.
  std::FILE* out = std::tmpfile();
  migrate_legacy_autostart(*f.app, out);
  std::rewind(out);
  std::vector<std::string> lines;
  // fgets keeps the line break, so expected lines end in "\n". A line longer than 511 characters
  // would arrive as two entries.
  char buf[512];
  while (std::fgets(buf, sizeof buf, out)) lines.emplace_back(buf);
  std::fclose(out);
  return lines;
}

TEST(Setup, AnEnabledLegacyLoginEntryMovesToTheCurrentName) {
  ShellFixture f;
  f.login_start.put("Pellumo", {{"/opt/ardun/ardun"}, true});
  EXPECT_TRUE(migrate_and_read_lines(f).empty());
  auto entries = f.login_start.entries();
  // A count of one proves the legacy entry was removed, not just joined by the new one.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries.begin()->first, "Ardun");
  EXPECT_EQ(entries.begin()->second.argv, (std::vector<std::string>{"/opt/ardun/ardun"}));
}

// A disabled entry means that starting at login is off, so it must not come back enabled under the
// new name. With no legacy entry at all, the migration creates nothing.
TEST(Setup, ADisabledOrAbsentLegacyEntryIsLeftAlone) {
  ShellFixture f;
  f.login_start.put("Pellumo", {{"/opt/ardun/ardun"}, false});
  EXPECT_TRUE(migrate_and_read_lines(f).empty());
  EXPECT_FALSE(f.login_start.entry("Ardun").has_value());
  EXPECT_FALSE(f.login_start.entry("Pellumo")->enabled);

  ShellFixture g;
  EXPECT_TRUE(migrate_and_read_lines(g).empty());
  EXPECT_TRUE(g.login_start.entries().empty());
}

TEST(Setup, EachLoginStartFailureWritesOneLineAndKeepsTheLegacyEntryUnlessItWasReplaced) {
  struct Case {
    const char* failing;
    bool ardun_created;
  };
  // The new entry is enabled before the old one is disabled, so a failure at any of these steps
  // leaves at least one entry. If "disable" fails, both "Pellumo" and "Ardun" exist; after the
  // other three failures only "Pellumo" does.
  for (const Case& c : {Case{"current_executable", false}, Case{"is_enabled", false}, Case{"enable", false},
                        Case{"disable", true}}) {
    ShellFixture f;
    f.login_start.put("Pellumo", {{"/old/path"}, true});
    f.login_start.fail_next(c.failing, std::string(c.failing) + " refused");
    auto lines = migrate_and_read_lines(f);
    EXPECT_EQ(lines, (std::vector<std::string>{std::string("Ardun startup migration: ") + c.failing + " refused\n"}));
    EXPECT_TRUE(f.login_start.entry("Pellumo").has_value()) << c.failing;
    EXPECT_EQ(f.login_start.entry("Ardun").has_value(), c.ardun_created) << c.failing;
  }
}

// No analytics service is registered in this test, and the hook still succeeds.
TEST(Setup, BuildsTheTrayLastAndInEnglishWithoutAStoredLanguage) {
  ShellFixture f;
  f.login_start.put("Pellumo", {{"/opt/ardun/ardun"}, true});
  ASSERT_TRUE(setup_app(*f.app).ok());
  ASSERT_TRUE(f.tray.icon().has_value());
  EXPECT_EQ(f.tray.menu().front().text, "New task");
  // The menu items are kept as app state only when a tray was built; a later test finds none
  // without one.
  EXPECT_NE(f.app->try_state<TrayMenuItems>(), nullptr);
  EXPECT_TRUE(f.login_start.entry("Ardun").has_value());
}

TEST(Setup, PreparesThePreferencesAndLabelsTheTrayInTheStoredLanguage) {
  ShellFixture f;
  // The service has to be registered before the hook runs, since the hook stores the chosen
  // language in its record.
  auto& analytics = manage_analytics_service(*f.app);
  const auto folder = f.dir.path() / "roaming" / "com.korvanta.ardun";
  std::filesystem::create_directories(folder);
  {
    // The old single-account database holds the language: the setup's open copies it.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((folder / "google_tasks_cache.sqlite3").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE app_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL, updated_at TEXT "
                           "NOT NULL); INSERT INTO app_settings VALUES ('pellumoLanguage', 'zh', '1');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // The connection is closed so that the hook opens the old database with no other handle on it.
    sqlite3_close(db);
  }
  ASSERT_TRUE(setup_app(*f.app).ok());
  EXPECT_TRUE(std::filesystem::exists(folder / "app_preferences.sqlite3"));
  // The language copied from the old database has to arrive in three places: the preferences as
  // read back, the tray labels and the analytics record.
  EXPECT_EQ(read_ui_language(*f.app), std::optional<std::string>("zh"));
  EXPECT_EQ(f.tray.menu().front().text, "新增任务");
  EXPECT_EQ(analytics.record.ui_language, "zh");
}

TEST(Setup, AnUnknownLanguageOrPreferencesThatCannotOpenLeaveEnglishAndTheTrayStillAppears) {
  struct Case {
    const char* name;
    const char* stored;  // the language stored before start-up, or none
    bool block_preferences;
  };
  // Languages are matched exactly: "zh" is known from the test above, but "ZH" is treated like the
  // unknown "fr". The third case has no readable preferences at all.
  for (const Case& c : {Case{"stored fr", "fr", false}, Case{"stored ZH", "ZH", false},
                        Case{"preferences unreadable", nullptr, true}}) {
    SCOPED_TRACE(c.name);
    ShellFixture f;
    auto& analytics = manage_analytics_service(*f.app);
    const auto folder = f.dir.path() / "roaming" / "com.korvanta.ardun";
    std::filesystem::create_directories(folder);
    if (c.stored) {
      auto conn = open_preferences_db(*f.app);
      ASSERT_TRUE(conn.ok()) << conn.error();
      ASSERT_TRUE(write_app_setting(*conn, kLanguageSettingKey, std::string(c.stored)).ok());
    }
    // A folder where the database file belongs: it cannot be opened.
    if (c.block_preferences) std::filesystem::create_directories(folder / kPreferencesFileName / "x");

    ASSERT_TRUE(setup_app(*f.app).ok());
    // A stored but unknown value reads as no language, the same as a missing one; English is then
    // the default of the code that asks.
    EXPECT_EQ(read_ui_language(*f.app), std::nullopt);
    ASSERT_TRUE(f.tray.icon().has_value());
    // The size is asserted first because the lines below index up to item 3.
    ASSERT_EQ(f.tray.menu().size(), 4u);
    EXPECT_EQ(f.tray.menu()[0].text, "New task");
    EXPECT_EQ(f.tray.menu()[1].text, "Open home");
    EXPECT_EQ(f.tray.menu()[3].text, "Quit");
    EXPECT_EQ(analytics.record.ui_language, "en");
    EXPECT_TRUE(f.windows.window("main")->visible);
    if (c.block_preferences) {
      // The folder standing in the database's place is still there, so the hook did not remove it
      // to make room for a new file.
      EXPECT_TRUE(std::filesystem::is_directory(folder / kPreferencesFileName));
    }
  }
}

// The install kind depends on whether the pre-accounts database exists in the data folder, so
// `prepare` has to put the files there before the bootstrap looks.
TEST(Setup, ReadsTheInstallKindAndTheConsentUnderTheAnalyticsLock) {
  struct Case {
    const char* label;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*prepare)(const std::filesystem::path& data);
    const char* install_kind;
  };
  const Case cases[] = {
      {"no pre-accounts database", [](const std::filesystem::path&) {}, "unknown"},
      {"a pre-accounts database",
       [](const std::filesystem::path& d) { std::ofstream(d / "google_tasks_cache.sqlite3") << "x"; }, "existing_install"},
      {"a link to one",
       [](const std::filesystem::path& d) {
         // The existence check follows links: a link to a real file counts as an existing install,
         // while the dangling link in the next case does not.
         std::ofstream(d / "real.sqlite3") << "x";
         std::filesystem::create_symlink(d / "real.sqlite3", d / "google_tasks_cache.sqlite3");
       },
       "existing_install"},
      {"a dangling link",
       [](const std::filesystem::path& d) {
         std::filesystem::create_symlink(d / "gone.sqlite3", d / "google_tasks_cache.sqlite3");
       },
       "unknown"},
  };
  for (const Case& c : cases) {
    ShellFixture f;
    AnalyticsService& analytics = manage_analytics_service(*f.app);
    const auto data = f.dir.path() / "roaming" / "com.korvanta.ardun";
    std::filesystem::create_directories(data);
    c.prepare(data);
    bootstrap_analytics(*f.app);
    EXPECT_EQ(analytics.record.install_kind, c.install_kind) << c.label;
    EXPECT_TRUE(analytics.record.enabled) << c.label;  // no state file yet: consent on
    EXPECT_TRUE(std::filesystem::exists(data / "analytics-state.json")) << c.label;
  }

  // Without a data folder nothing is read, and consent stays off.
  ShellFixture f;
  // The app below keeps a pointer to these folders, so they are declared before it and outlive it.
  // `f` is needed only for its clock.
  platform::headless::Folders none{std::nullopt, std::nullopt};
  App app(platform::Platform{.folders = &none, .clock = &f.clock}, AppConfig{});
  AnalyticsService& analytics = manage_analytics_service(app);
  bootstrap_analytics(app);
  EXPECT_FALSE(analytics.record.enabled);
  // With no data folder there is no place for the state file, so the path stays empty and consent
  // is not switched on as it is in the cases above.
  EXPECT_FALSE(analytics.record.state_path);
  EXPECT_EQ(analytics.record.install_kind, "unknown");
}

TEST(Setup, WithoutADefaultIconThereIsNoTrayAndTheHookSucceeds) {
  ShellFixture f;
  f.windows.set_default_icon(std::nullopt);
  ASSERT_TRUE(setup_app(*f.app).ok());
  EXPECT_FALSE(f.tray.icon().has_value());
  EXPECT_EQ(f.app->try_state<TrayMenuItems>(), nullptr);
  // Changing the language without a tray is not an error: there are no menu items to relabel, and
  // the call reports success.
  EXPECT_TRUE(relabel_tray_menu(*f.app, "zh").ok());
}

// Unlike a missing icon, a host that refuses to create one is a real failure, and its text is
// returned unchanged by the hook.
TEST(Setup, ATrayThatCannotBeBuiltFailsTheHook) {
  ShellFixture f;
  f.tray.fail_next("create_icon", "no status area");
  EXPECT_EQ(setup_app(*f.app).error(), "no status area");
}

}  // namespace
}  // namespace ardun
