// The snapshot, queue status, settings and purge commands answered by the headless host.
#include <gtest/gtest.h>

#include "google_tasks/credential_store.hpp"
#include "support/headless_host.hpp"

namespace ardun::testing {
namespace {

// No account is signed in for these tests, so this context can't match and stands for a front end
// holding outdated account data.
const Json kContext = {{"google_data_sub", "sub-1"}, {"account_generation", 0}};

// Each command must answer with its own text when there is no account, and the host must still be
// idle and exit with 0 afterwards.
TEST(CacheCommandsHost, AnswerWithoutASignedInAccount) {
  HeadlessHost host;
  ASSERT_TRUE(host.ready());

  HostReply snapshot = host.invoke("main", "sync_cached_snapshot");
  ASSERT_TRUE(snapshot.received);
  EXPECT_FALSE(snapshot.ok);
  // Either text is accepted, because the result depends on whether the machine running the test
  // offers credential storage.
  EXPECT_TRUE(snapshot.error == "GOOGLE_ACCOUNT_NOT_CONNECTED" || snapshot.error == kCredentialStorageUnavailableText)
      << snapshot.error;

  // An omitted, a null and a true summaryOnly are all valid arguments, so each gets as far as the
  // account check.
  for (const Json& args : {Json::object(), Json{{"summaryOnly", nullptr}}, Json{{"summaryOnly", true}}}) {
    HostReply queue = host.invoke("quick-add", "sync_queue_status", args);
    ASSERT_TRUE(queue.received);
    EXPECT_FALSE(queue.ok);
    EXPECT_EQ(queue.error, "GOOGLE_ACCOUNT_NOT_CONNECTED") << args.dump();
  }

  // The context is wrong here too, yet the answer is about the days: 14 is refused before the
  // account is looked at. With 30 the same call reaches the context check.
  HostReply refused = host.invoke("main", "sync_purge_archived_tasks", {{"olderThanDays", 14}, {"expectedContext", kContext}});
  EXPECT_EQ(refused.error, "Archive cleanup only supports 7 or 30 days");
  HostReply changed = host.invoke("main", "sync_purge_archived_tasks", {{"olderThanDays", 30}, {"expectedContext", kContext}});
  EXPECT_EQ(changed.error, "ACCOUNT_CONTEXT_CHANGED");

  ASSERT_TRUE(host.idle());
  EXPECT_EQ(host.close_stdin_and_wait().status, 0);
}

TEST(CacheCommandsHost, SettingsAreWrittenAndReadBack) {
  HeadlessHost host;
  ASSERT_TRUE(host.ready());

  HostReply empty = host.invoke("main", "sync_app_settings");
  ASSERT_TRUE(empty.ok) << empty.error;
  EXPECT_EQ(empty.value, Json::object());

  HostReply theme = host.invoke("main", "sync_set_app_setting", {{"key", "pellumoTheme"}, {"value", "dark"}});
  ASSERT_TRUE(theme.ok) << theme.error;
  EXPECT_TRUE(theme.value.is_null());
  // A null expectedContext is accepted for this key, and a window other than main may write
  // settings.
  HostReply language = host.invoke("quick-add", "sync_set_app_setting",
                                   {{"key", "pellumoLanguage"}, {"value", "zh"}, {"expectedContext", nullptr}});
  ASSERT_TRUE(language.ok) << language.error;
  // Leaving out the value is valid even for a key that was never stored, and it leaves no entry
  // behind.
  HostReply removed = host.invoke("main", "sync_set_app_setting", {{"key", "pellumoShowTaskCount"}});
  ASSERT_TRUE(removed.ok) << removed.error;

  // This key belongs to an account, so without a matching context it is refused, unlike the keys
  // above.
  HostReply account_key =
      host.invoke("main", "sync_set_app_setting", {{"key", "pellumoListColors"}, {"value", "{}"}});
  EXPECT_EQ(account_key.error, "ACCOUNT_CONTEXT_CHANGED");

  HostReply all = host.invoke("main", "sync_app_settings");
  ASSERT_TRUE(all.ok) << all.error;
  // Comparing the whole object shows that neither the key without a value nor the refused one was
  // stored.
  EXPECT_EQ(all.value, Json({{"pellumoLanguage", "zh"}, {"pellumoTheme", "dark"}}));
  EXPECT_TRUE(std::filesystem::exists(host.roaming_base() / "com.korvanta.ardun" / "app_preferences.sqlite3"));

  ASSERT_TRUE(host.idle());
  EXPECT_EQ(host.close_stdin_and_wait().status, 0);
}

}  // namespace
}  // namespace ardun::testing
