// The update commands and host flags answered by the headless host, against the
// maker-site fake reached as https://maker.test.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fakes/fake_maker_site.hpp"
#include "support/headless_host.hpp"
#include "support/signed_in_credentials.hpp"
#include "support/test_paths.hpp"
#include "support/update_signing.hpp"

namespace ardun::testing {
namespace {

using namespace std::chrono_literals;

// Goes along as expectedContext with the one sync_create_task call below, which has to succeed to
// leave a change pending.
const Json kContext = {{"google_data_sub", "sub-1"}, {"account_generation", 0}};

// Here the same operations run behind a host that is driven by commands. publish() prepares the
// site, flags() points a host at it, and the tests then see no service object, only replies,
// channel messages, the launch log and the exit status. Each test therefore follows the order
// check, download, install through invoke().
class UpdateHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site.started());
    // The file is written for every test; whether a host learns of it is decided by flags().
    write_signed_in_credentials(credentials);
  }

  // signed_in = false leaves out the credentials, so the host starts without an account. with_log
  // = false leaves out the launch log, and then an installation ends in INSTALL_FAILED.
  std::vector<std::string> flags(bool signed_in = true, bool with_log = true) {
    std::vector<std::string> f = {"--site-base",  kMakerOrigin,
                                  "--ca-file",    site.certificates().ca_file,
                                  "--connect-to", site.connect_to(),
                                  "--update-pubkey", test_public_key_setting(TestKey::update)};
    if (signed_in) f.insert(f.end(), {"--credentials", credentials.string()});
    if (with_log) f.insert(f.end(), {"--launch-log", launch_log.string()});
    return f;
  }

  // Publishes an installer of `bytes` as release 0.1.61 and answers its release JSON.
  Json publish(const std::string& bytes, SiteReply body = {}) {
    auto file = dir.path() / "offered.exe";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    auto sig = minisign_release_signature(file);
    EXPECT_TRUE(sig.ok()) << sig.error();
    // Overwrites the body of the reply passed in, so a caller's SiteReply contributes its other
    // settings, such as a stall, while the served bytes match the signed ones.
    body.body = bytes;
    site.script("/downloads/ardun-0.1.61.exe", body);
    // The version carries a "v", and notesZh is missing. The check test relies on both: the first
    // comes back as it is, the second is filled in.
    Json release = {{"id", "r1"},
                    {"version", "v0.1.61"},
                    {"platform", "windows"},
                    {"arch", "x64"},
                    {"filename", "Ardun-setup.exe"},
                    {"fileSize", bytes.size()},
                    {"notesEn", "Faster"},
                    {"downloadUrl", std::string(kMakerOrigin) + "/downloads/ardun-0.1.61.exe"},
                    {"installerType", "exe"},
                    {"signature", sig.ok() ? *sig : ""},
                    {"signatureAlgorithm", "minisign"},
                    {"isPrerelease", false}};
    site.script("/api/updates/latest",
                SiteReply::json(Json{{"ok", true}, {"schemaVersion", 1}, {"release", release}}.dump()));
    return release;
  }

  // The whole log as one string, with its line ends. It is empty when no log was written.
  std::string launches() {
    std::ifstream in(launch_log);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Declared first because the members below are built from its path.
  TempDir dir;
  FakeMakerSite site{dir.path() / "site"};
  std::filesystem::path credentials = dir.path() / "credentials.json";
  std::filesystem::path launch_log = dir.path() / "launches.jsonl";
};

TEST_F(UpdateHostTest, TheInstallGuardsComeBeforeTheDownloadIsLookedAt) {
  {
    HeadlessHost host(flags(false));
    ASSERT_TRUE(host.ready());
    // These three calls fail while their arguments are read, so they need no published release.
    EXPECT_EQ(host.invoke("main", "check_product_update").error,
              "command check_product_update missing required key startup");
    EXPECT_EQ(host.invoke("main", "check_product_update", {{"startup", "yes"}}).error,
              "invalid args `startup` for command `check_product_update`: invalid type: string \"yes\", expected a "
              "boolean");
    EXPECT_EQ(host.invoke("main", "download_product_update", {{"onProgress", 5}}).error,
              "invalid args `onProgress` for command `download_product_update`: invalid type: integer `5`, expected "
              "a channel");
    // Nothing has been downloaded either, so this code in place of NO_UPDATE shows that the
    // account is looked at first.
    EXPECT_EQ(host.invoke("main", "install_product_update").error, "GOOGLE_ACCOUNT_NOT_CONNECTED");
    ASSERT_TRUE(host.idle());
    EXPECT_EQ(host.close_stdin_and_wait().status, 0);
  }
  HeadlessHost host(flags());
  ASSERT_TRUE(host.ready());
  // An open quick-add window may hold an unsaved entry, and installing ends the application; that
  // is why the next call answers SAVE_DRAFT.
  ASSERT_FALSE(host.host("create_window", {{"label", "quick-add"}, {"url", "index.html#/quick-add"}}).error);
  EXPECT_EQ(host.invoke("main", "install_product_update").error, "SAVE_DRAFT");
  ASSERT_FALSE(host.host("close_window", {{"label", "quick-add"}}).error);
  // With an account, no open window and nothing pending, the guards let the call through, and it
  // finds no download.
  EXPECT_EQ(host.invoke("main", "install_product_update").error, "NO_UPDATE");
  HostReply created = host.invoke("main", "sync_create_task",
                                  {{"input", {{"task_list_id", "L1"}, {"title", "Buy"}}}, {"expectedContext", kContext}});
  ASSERT_TRUE(created.ok) << created.error;
  // The same call answered NO_UPDATE a moment ago. Only the new task has changed that, so the
  // pending guard also comes before the download.
  EXPECT_EQ(host.invoke("main", "install_product_update").error, "SYNC_PENDING");
  ASSERT_TRUE(host.idle());
  EXPECT_EQ(host.close_stdin_and_wait().status, 0);
  EXPECT_EQ(launches(), "");
}

TEST_F(UpdateHostTest, ChecksDownloadsAndHandsOverToTheInstaller) {
  // A single byte can't be split, which makes the progress messages below exact: one at 1 of 1,
  // then "verified".
  Json release = publish("X");
  HeadlessHost host(flags());
  ASSERT_TRUE(host.ready());

  HostReply found = host.invoke("main", "check_product_update", {{"startup", true}});
  ASSERT_TRUE(found.ok) << found.error;
  // The manifest has no notesZh, and the host answers an empty string for it.
  release["notesZh"] = "";
  std::vector<std::string> order;
  // Json sorts its members by name, so the order is read from the reply's text through
  // OrderedJson. The comparison of `found.value` further down then covers the content without
  // regard to order.
  const OrderedJson printed = OrderedJson::parse(found.value_text);
  for (const auto& [k, v] : printed.items()) order.push_back(k);
  EXPECT_EQ(order, (std::vector<std::string>{"id", "version", "platform", "arch", "filename", "fileSize", "notesZh",
                                             "notesEn", "downloadUrl", "installerType", "signature",
                                             "signatureAlgorithm", "isPrerelease"}));
  EXPECT_EQ(found.value, release);

  // The number names the channel, and the messages are fetched under the same 7 afterwards.
  HostReply downloaded = host.invoke("main", "download_product_update", {{"onProgress", {{"__channel__", 7}}}});
  ASSERT_TRUE(downloaded.ok) << downloaded.error;
  EXPECT_TRUE(downloaded.value.is_null());
  HostAnswer messages = host.host("channel", {{"channel", 7}});
  ASSERT_FALSE(messages.error);
  // The members appear sorted by name here, with "stage" before "total", because the collected
  // messages are plain Json and not the ordered text that was sent.
  EXPECT_EQ(messages.value.dump(), R"([{"downloaded":1,"stage":"downloading","total":1},)"
                                   R"({"downloaded":1,"stage":"verified","total":1}])");

  HostReply installed = host.invoke("main", "install_product_update");
  ASSERT_TRUE(installed.ok) << installed.error;
  // The host ends once it has read its next line after the exit was asked for.
  host.send_host("registered", {{"name", "install_product_update"}});
  ASSERT_TRUE(host.wait_for_exit());
  HostExit exit = host.close_stdin_and_wait();
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(exit.exit_line, 0);

  const auto updates = host.roaming_base() / "com.korvanta.ardun" / "updates";
  std::vector<std::filesystem::path> folders;
  for (const auto& e : std::filesystem::directory_iterator(updates)) folders.push_back(e.path());
  // Exactly one folder, still there after the host has ended, since the installer it handed over
  // to runs from it.
  ASSERT_EQ(folders.size(), 1u);
  const auto installer = folders[0] / "installer.exe";
  EXPECT_TRUE(std::filesystem::exists(installer));
  EXPECT_EQ(launches(), R"({"kind":"shell_open","verb":"open","file":")" + installer.string() +
                            R"(","parameters":"/P /R /UPDATE","show":"SW_SHOWNORMAL"})" "\n");
}

TEST_F(UpdateHostTest, RealTimeALongDownloadKeepsOthersOutAndOutlivesItsChannel) {
  SiteReply slow;
  // The site sends 1000 of the 2000 bytes and then waits 1.5 seconds. What follows up to
  // close_channel has to happen within that pause.
  slow.stall_after = 1000;
  slow.stall = 1500ms;
  publish(std::string(2000, 'b'), slow);
  HeadlessHost host(flags(true, false));
  ASSERT_TRUE(host.ready());
  ASSERT_TRUE(host.invoke("main", "check_product_update", {{"startup", false}}).ok);

  // Sends the command without waiting for its reply, so the test can talk to the host while the
  // download runs.
  Json download = host.send_invoke("main", "download_product_update", {{"onProgress", {{"__channel__", 1}}}});
  // Request 1 was the check and request 2 is the installer, so from here the download is known to
  // be under way.
  ASSERT_TRUE(site.wait_for_requests(2));
  EXPECT_EQ(host.invoke("main", "check_product_update", {{"startup", false}}).error, "UPDATE_BUSY");
  EXPECT_EQ(host.invoke("main", "download_product_update", {{"onProgress", {{"__channel__", 2}}}}).error,
            "UPDATE_BUSY");
  // Losing its listener must not stop the download: the reply awaited next still reports success.
  ASSERT_FALSE(host.host("close_channel", {{"channel", 1}}).error);
  HostReply done = host.wait_reply(download);
  ASSERT_TRUE(done.ok) << done.error;
  HostAnswer messages = host.host("channel", {{"channel", 1}});
  ASSERT_TRUE(messages.value.is_array());
  for (const auto& m : messages.value) EXPECT_EQ(m["stage"], "downloading");  // later ones went nowhere
  // Still two, so the refused check and the refused second download never reached the site.
  EXPECT_EQ(site.request_count(), 2u);

  // Without a launch log nothing can be started; the download is used up.
  EXPECT_EQ(host.invoke("main", "install_product_update").error, "INSTALL_FAILED");
  // The failed attempt has consumed the download, as in the flow tests.
  EXPECT_EQ(host.invoke("main", "install_product_update").error, "NO_UPDATE");
  ASSERT_TRUE(host.idle());
  EXPECT_EQ(host.close_stdin_and_wait().status, 0);
}

TEST_F(UpdateHostTest, AFailingLauncherKeepsTheApplicationRunning) {
  publish("installer");
  HeadlessHost host(flags());
  ASSERT_TRUE(host.ready());
  ASSERT_TRUE(host.invoke("main", "check_product_update", {{"startup", false}}).ok);
  ASSERT_TRUE(host.invoke("main", "download_product_update", {{"onProgress", {{"__channel__", 3}}}}).ok);
  // Makes the launch fail although this host has a launch log.
  ASSERT_FALSE(host.host("launcher_fail").error);
  EXPECT_EQ(host.invoke("main", "install_product_update").error, "INSTALL_FAILED");
  // A check that succeeds now shows that the host goes on serving commands and that the failed
  // installation gave the busy flag back.
  ASSERT_TRUE(host.invoke("main", "check_product_update", {{"startup", false}}).ok);
  ASSERT_TRUE(host.idle());
  HostExit exit = host.close_stdin_and_wait();
  // The host ends because its input is closed, not because the installation asked for it.
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(launches(), "");
}

}  // namespace
}  // namespace ardun::testing
