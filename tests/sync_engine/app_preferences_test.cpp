/*
 * Exercises the app settings, which are divided between a preferences database common to all
 * accounts and the cache of the signed-in account. Writes go through store_app_setting, which
 * chooses the database by the key. Reads come either merged from both or from one database alone,
 * so a test can tell where a value landed. The one-time copy from an older database, the interface
 * language, and the effects of a write on analytics and the tray are covered too.
 */
#include "sync_engine/app_preferences.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>

#include "analytics/analytics_service.hpp"
#include "shell/tray.hpp"
#include "support/shell_fixture.hpp"
#include "sync_engine/cache_rows.hpp"
#include "sync_engine/legacy_quarantine.hpp"
#include "store_rows_fixture.hpp"

using namespace ardun;
using namespace ardun::testing;

namespace {

// No account is signed in at the start, so a test that needs an account store must sign in on
// machine_ first.
class Preferences : public ::testing::Test {
 protected:
  // Tests put old or damaged files into the data folder before the app has opened anything, so the
  // folder must exist already.
  Preferences() { std::filesystem::create_directories(machine_.data_folder()); }

  std::filesystem::path prefs_path() const { return machine_.data_folder() / "app_preferences.sqlite3"; }

  // The connection closes on return, so the app later meets a finished file with no lock on it.
  void make_legacy(const std::string& sql) {
    auto old = open_raw(legacy_cache_path(machine_.data_folder()));
    exec_or_fail(old, sql);
  }

  sqlite::Connection prefs() {
    auto conn = open_preferences_db(process_.app());
    EXPECT_TRUE(conn.ok()) << conn.error();
    return std::move(conn).value();
  }

  // Reads the preferences database alone, while settings() gives the merged view; comparing the
  // two shows which database holds a key.
  AppSettingsMap prefs_rows() {
    auto conn = prefs();
    auto m = read_app_settings(conn);
    EXPECT_TRUE(m.ok()) << m.error();
    return m.ok() ? *m : AppSettingsMap{};
  }

  AppSettingsMap settings() {
    auto m = load_app_settings(process_.app());
    EXPECT_TRUE(m.ok()) << m.error();
    return m.ok() ? *m : AppSettingsMap{};
  }

  Status set(const std::string& key, std::optional<std::string> value,
             std::optional<AccountExpectation> expected = std::nullopt) {
    return store_app_setting(process_.app(), key, value, expected);
  }

  // Must stay above process_, which is built from it and has to be destroyed first.
  Machine machine_;
  TestProcess process_{machine_};
};

}  // namespace

TEST(SettingScope, ExactlyTheFiveAccountKeys) {
  for (const char* key : {"pellumoListColors", "pellumoListCustomColors", "pellumoTaskPriorities",
                          "pellumoTaskActivityHistory", "pellumoSelectedCalendarIds"})
    EXPECT_TRUE(is_account_scoped_setting(key)) << key;
  // The match is exact: a change of case or a trailing space makes a key global, so it would be
  // stored for all accounts.
  for (const char* key : {"pellumoTheme", "pellumoLanguage", "pellumolistcolors", "pellumoListColors ", "", "x"})
    EXPECT_FALSE(is_account_scoped_setting(key)) << key;
}

TEST_F(Preferences, NewFolderGetsAnEmptyTableAtVersionOne) {
  // Undoes the fixture's constructor, so that the open has to create the folder itself.
  std::filesystem::remove_all(machine_.data_folder());
  auto conn = prefs();
  EXPECT_TRUE(std::filesystem::exists(prefs_path()));
  EXPECT_EQ(single_value(conn, "SELECT COUNT(*) FROM app_settings"), "0");
  EXPECT_EQ(read_user_version(conn).value(), 1);
  // The preferences keep SQLite's default rollback journal, unlike the account cache, which uses
  // WAL.
  EXPECT_EQ(single_value(conn, "PRAGMA journal_mode"), "delete");
  EXPECT_EQ(single_value(conn, "SELECT sql FROM sqlite_master WHERE name = 'app_settings'"),
            "CREATE TABLE app_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL, updated_at TEXT NOT NULL)");
}

// Of the three old rows, the account key is left behind and the other two are copied, the one with
// the empty key included. Version 1 marks the copy as done.
TEST_F(Preferences, OneTimeCopyTakesOnlyTheGlobalKeys) {
  make_legacy(R"sql(
    CREATE TABLE app_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL, updated_at TEXT NOT NULL);
    INSERT INTO app_settings VALUES ('pellumoTheme', 'dark', '1'), ('pellumoListColors', '{"L1":"red"}', '1'),
                                    ('', 'empty key', '1');
  )sql");
  {
    auto conn = prefs();
    EXPECT_EQ(read_app_settings(conn).value(), (AppSettingsMap{{"", "empty key"}, {"pellumoTheme", "dark"}}));
    const auto stamp = single_value(conn, "SELECT updated_at FROM app_settings WHERE key = 'pellumoTheme'");
    EXPECT_TRUE(std::regex_match(stamp, std::regex("[1-9][0-9]{9,}"))) << stamp;  // the copy's time, not '1'
    EXPECT_EQ(read_user_version(conn).value(), 1);
  }
  {
    auto old = open_raw(legacy_cache_path(machine_.data_folder()));
    EXPECT_EQ(single_value(old, "SELECT COUNT(*) FROM app_settings"), "3");  // the old rows stay
    // Both changes would be visible if the copy ran again: the theme would read 'light' and the
    // key 'new' would appear.
    exec_or_fail(old, "UPDATE app_settings SET value = 'light'; INSERT INTO app_settings VALUES ('new', 'v', '1');");
  }
  // Never again, in this process or the next.
  TestProcess next(machine_);
  auto again = open_preferences_db(next.app());
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(read_app_settings(*again).value(), (AppSettingsMap{{"", "empty key"}, {"pellumoTheme", "dark"}}));
}

TEST_F(Preferences, OldDatabaseWithoutSettingsCopiesNothing) {
  // The first old database has no settings table at all; the second has one without a key column.
  // Neither counts as an error, and the copy is marked as done.
  for (const char* sql : {"CREATE TABLE tasks (id TEXT)", "CREATE TABLE app_settings (name TEXT, value TEXT)"}) {
    SCOPED_TRACE(sql);
    // Without removing the preferences file, the second round would find version 1 and skip the
    // copy it is meant to test.
    std::filesystem::remove(prefs_path());
    std::filesystem::remove(legacy_cache_path(machine_.data_folder()));
    make_legacy(sql);
    auto conn = prefs();
    EXPECT_EQ(single_value(conn, "SELECT COUNT(*) FROM app_settings"), "0");
    EXPECT_EQ(read_user_version(conn).value(), 1);
  }
}

TEST_F(Preferences, UnreadableOldDatabaseFailsEveryOpenUntilItCanBeRead) {
  {
    std::ofstream bad(legacy_cache_path(machine_.data_folder()), std::ios::binary);
    // The file is long enough to be read as a database but lacks SQLite's header, so the failure
    // comes when it is read.
    bad << std::string(4096, 'x');
  }
  auto first = open_preferences_db(process_.app());
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error(), "file is not a database");
  // The language reader gives no value when the preferences cannot be opened; it does not pass the
  // error on.
  EXPECT_EQ(std::optional<std::string>(), read_ui_language(process_.app()));
  {
    auto raw = open_raw(prefs_path());
    EXPECT_EQ(read_user_version(raw).value(), 0);  // rolled back: tried again next time
  }
  std::filesystem::remove(legacy_cache_path(machine_.data_folder()));
  // This table has no updated_at column, yet its row is copied: the copy needs only key and value
  // and sets its own time.
  make_legacy("CREATE TABLE app_settings (key TEXT, value TEXT); INSERT INTO app_settings VALUES ('k', 'v');");
  EXPECT_EQ(prefs_rows(), (AppSettingsMap{{"k", "v"}}));
}

TEST_F(Preferences, SettingsReadOverlaysTheSignedInAccount) {
  ASSERT_TRUE(set("pellumoTheme", "dark").ok());
  ASSERT_TRUE(set("pellumoShowTaskCount", "true").ok());
  EXPECT_EQ(settings(), (AppSettingsMap{{"pellumoShowTaskCount", "true"}, {"pellumoTheme", "dark"}}));

  machine_.sign_in("sub-1");
  auto store = open_account_cache(process_.app());
  ASSERT_TRUE(store.ok()) << store.error();
  // Written with SQL because store_app_setting would send pellumoTheme to the preferences. The key
  // now exists in both databases, and the merged read takes the account's 'light' over the global
  // 'dark'.
  exec_or_fail(*store, "INSERT INTO app_settings (key, value, updated_at) VALUES "
                       "('pellumoListColors', 'c', '1'), ('pellumoTheme', 'light', '1')");
  EXPECT_EQ(settings(), (AppSettingsMap{{"pellumoListColors", "c"}, {"pellumoShowTaskCount", "true"},
                                        {"pellumoTheme", "light"}}));
}

TEST_F(Preferences, AccountKeysNeedAMatchingExpectation) {
  machine_.sign_in("sub-1");
  const AccountExpectation right{"sub-1", 0};
  // The three refusals are a missing expectation, another sub, and the right sub with a wrong
  // generation. The two checks after them show that a refused value does not end up in the
  // preferences instead.
  EXPECT_EQ(set("pellumoTaskPriorities", "{}").error(), "ACCOUNT_CONTEXT_CHANGED");
  EXPECT_EQ(set("pellumoTaskPriorities", "{}", AccountExpectation{"sub-2", 0}).error(), "ACCOUNT_CONTEXT_CHANGED");
  EXPECT_EQ(set("pellumoTaskPriorities", "{}", AccountExpectation{"sub-1", 3}).error(), "ACCOUNT_CONTEXT_CHANGED");
  EXPECT_EQ(settings(), AppSettingsMap{});
  EXPECT_EQ(prefs_rows(), AppSettingsMap{});

  ASSERT_TRUE(set("pellumoTaskPriorities", "{\"t1\":1}", right).ok());
  auto store = open_account_cache(process_.app());
  ASSERT_TRUE(store.ok());
  EXPECT_EQ(read_app_settings(*store).value(), (AppSettingsMap{{"pellumoTaskPriorities", "{\"t1\":1}"}}));
  EXPECT_EQ(prefs_rows(), AppSettingsMap{});

  // A global key goes to the preferences whatever expectation comes with it.
  ASSERT_TRUE(set("pellumoTheme", "dark", AccountExpectation{"someone-else", 99}).ok());
  ASSERT_TRUE(set("pellumoTheme", "light").ok());
  EXPECT_EQ(prefs_rows(), (AppSettingsMap{{"pellumoTheme", "light"}}));
  EXPECT_EQ(read_app_settings(*store).value().count("pellumoTheme"), 0u);

  // Signed out: the account key is refused, the global one still works.
  Machine other;
  TestProcess nobody(other);
  EXPECT_EQ(store_app_setting(nobody.app(), "pellumoListColors", "x", right).error(), "ACCOUNT_CONTEXT_CHANGED");
}

TEST_F(Preferences, WritesRemovalsAndAnyKeyOrValue) {
  const std::string long_value(100000, 'v');
  ASSERT_TRUE(set("", long_value).ok());
  // Removing a key that does not exist counts as success.
  ASSERT_TRUE(set("no such key", std::nullopt).ok());
  ASSERT_TRUE(set("pellumoTheme", "dark").ok());
  auto conn = prefs();
  // Sets the time to a known old value, so that the refresh by the next write can be seen.
  exec_or_fail(conn, "UPDATE app_settings SET updated_at = '1'");
  ASSERT_TRUE(set("pellumoTheme", "dark").ok());  // the same value refreshes the time
  EXPECT_NE(single_value(conn, "SELECT updated_at FROM app_settings WHERE key = 'pellumoTheme'"), "1");
  EXPECT_EQ(read_app_settings(conn).value(), (AppSettingsMap{{"", long_value}, {"pellumoTheme", "dark"}}));
  ASSERT_TRUE(set("pellumoTheme", std::nullopt).ok());
  EXPECT_EQ(read_app_settings(conn).value(), (AppSettingsMap{{"", long_value}}));
}

TEST_F(Preferences, InterfaceLanguageIsExactlyZhOrEn) {
  EXPECT_EQ(read_ui_language(process_.app()), std::nullopt);
  struct Case {
    std::optional<std::string> stored;
    std::optional<std::string> language;
  };
  const Case cases[] = {
      {"zh", "zh"}, {"en", "en"}, {"zh-CN", std::nullopt}, {"ZH", std::nullopt}, {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  // The cases share one stored key, so each overwrites the last. Values such as 'zh-CN' or 'ZH'
  // are stored as given but read as no language.
  for (const Case& c : cases) {
    ASSERT_TRUE(set("pellumoLanguage", c.stored).ok());
    EXPECT_EQ(read_ui_language(process_.app()), c.language) << c.stored.value_or("<removed>");
  }
}

TEST_F(Preferences, OnlyAChangedValueReachesAnalytics) {
  // A language report first sets the interface language of analytics, which shows
  // whether a write was reported.
  auto& analytics = manage_analytics_service(process_.app());
  // The record is read under its lock, and the guard lives until the value has been copied out.
  auto language = [&] {
    auto g = analytics.state_lock.lock();
    return analytics.record.ui_language;
  };
  ASSERT_TRUE(set("pellumoLanguage", "zh").ok());
  EXPECT_EQ(language(), "en");  // a first write reports nothing
  ASSERT_TRUE(set("pellumoLanguage", "en").ok());
  ASSERT_TRUE(set("pellumoLanguage", "zh").ok());
  EXPECT_EQ(language(), "zh");  // each change reports
  {
    auto g = analytics.state_lock.lock();
    // Put back by hand to differ from the stored 'zh'; otherwise a repeated report would leave no
    // trace.
    analytics.record.ui_language = "en";
  }
  ASSERT_TRUE(set("pellumoLanguage", "zh").ok());
  EXPECT_EQ(language(), "en");  // the same value again reports nothing
  ASSERT_TRUE(set("pellumoLanguage", std::nullopt).ok());
  ASSERT_TRUE(set("pellumoLanguage", "zh").ok());
  EXPECT_EQ(language(), "en");  // written again after a removal: a first write
}

// Reading and writing both take the account lock, even for a global key. They take it before
// opening the preferences, so no file is created.
TEST_F(Preferences, PoisonedAccountLockAnswersItsText) {
  try {
    auto g = process_.google().account_lock.lock();
    throw std::runtime_error("fails inside");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(load_app_settings(process_.app()).error(), "poisoned lock: another task failed inside");
  EXPECT_EQ(set("pellumoTheme", "dark").error(), "poisoned lock: another task failed inside");
  EXPECT_FALSE(std::filesystem::exists(prefs_path()));
}

TEST(LanguageSetting, EveryWriteRelabelsTheTrayAndAFailedRelabelKeepsTheValue) {
  ShellFixture f;
  // Storing a setting takes the account lock, so this state has to be registered before the first
  // write.
  f.app->manage(std::make_shared<GoogleTasksState>());
  ASSERT_TRUE(build_tray(*f.app, platform::AppIcon{"<svg/>"}, std::nullopt).ok());
  auto first_label = [&] { return f.tray.menu().front().text; };
  struct Case {
    std::optional<std::string> value;
    std::string label;
  };
  // 'zh' stands between the other values so that each of them has to change the label back. Any
  // value but 'zh' here, a removal included, gives the English label.
  const Case cases[] = {
      {"zh", "新增任务"}, {"zh-CN", "New task"}, {"zh", "新增任务"}, {"ZH", "New task"},
      {"zh", "新增任务"}, {std::nullopt, "New task"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(store_app_setting(*f.app, "pellumoLanguage", c.value, std::nullopt).ok());
    EXPECT_EQ(first_label(), c.label) << c.value.value_or("<removed>");
  }
  // Other keys leave the tray alone.
  ASSERT_TRUE(store_app_setting(*f.app, "pellumoLanguage", "zh", std::nullopt).ok());
  // The value 'en' would switch the label if the code looked at the value without checking the
  // key.
  ASSERT_TRUE(store_app_setting(*f.app, "pellumoTheme", "en", std::nullopt).ok());
  EXPECT_EQ(first_label(), "新增任务");

  f.tray.fail_next("set_item_text", "label refused");
  // The value is stored before the tray is relabelled and is not rolled back, so a caller can get
  // an error although the setting has changed.
  EXPECT_EQ(store_app_setting(*f.app, "pellumoLanguage", "en", std::nullopt).error(), "label refused");
  EXPECT_EQ(read_ui_language(*f.app), std::optional<std::string>("en"));
}
