// The three update bodies against the maker-site fake over TLS, with the build's key,
// the application data folder and a recording launcher.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fakes/fake_maker_site.hpp"
#include "platform/headless/headless_installer.hpp"
#include "platform/headless/headless_platform.hpp"
#include "platform/headless/headless_shell.hpp"
#include "core/app.hpp"
#include "support/scoped_env.hpp"
#include "support/test_paths.hpp"
#include "support/update_signing.hpp"
#include "updates/installation.hpp"
#include "updates/installer_download.hpp"
#include "updates/release_check.hpp"

using namespace ardun;
using namespace ardun::updates;
using namespace ardun::testing;

namespace {

// This is the bare path that script() and requests_to() go by. The check adds a query to it, so
// the first test reads `target` when it wants the platform and arch too.
constexpr const char* kLatest = "/api/updates/latest";

// Keeps each message as dumped text, in the order sent. OrderedJson keeps its members in insertion
// order, so a test that compares the strings also pins the member order of the progress messages.
class RecordingChannel : public platform::Channel {
 public:
  Status send(const OrderedJson& message) override {
    sent.push_back(message.dump());
    return {};
  }
  std::vector<std::string> sent;
};

// A file that can't be opened gives an empty string, not a failure. launches() relies on this when
// no launch was ever logged.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test walks a chain in which a step needs the state left by the one before. offer() signs
// and serves an installer, and publish() puts its release in the manifest. check_code() then
// leaves the release in service.last_release, download_code() turns that into service.downloaded,
// and install_code() uses it up. The helpers reduce results to short strings, so an error code and
// a success are compared in the same way.
class UpdateFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here skips the test body, so no test runs against a site that isn't up.
    ASSERT_TRUE(site.started());
    config.site_base = kMakerOrigin;
    // The fake's own CA file and its connect_to entry let requests addressed to kMakerOrigin end
    // at this fake, so download URLs can carry that origin.
    config.extra_ca_file = site.certificates().ca_file;
    config.connect_to = {site.connect_to()};
    // The public half of the key that offer() signs with by default. A signature made with
    // TestKey::other therefore doesn't verify.
    config.embedded_config = embedded_config_document(test_public_key_setting(TestKey::update));
    // The environment holds pointers to the fixture's members. A test can swap in another service
    // through env.service, or edit config after SetUp, and the next operation sees the change.
    env.service = &service;
    env.config = &config;
    env.clock = &clock;
    // Reads `data` when called. The fixture itself never creates the folder, so it may be missing
    // until a download makes it.
    env.data_folder = [this]() -> Result<std::filesystem::path> { return data; };
    env.launcher = &launcher;
    env.loop = &loop;
  }

  // An installer of `bytes` offered as `version`, signed with `options`, served at its path.
  Json offer(const std::string& bytes, const std::string& type = "exe", const std::string& version = "0.1.61",
             SignOptions options = {}) {
    auto file = dir.path() / ("offered." + type);
    // The unnamed stream closes at the end of this statement, so the bytes are on disk before the
    // next line signs the file. The file serves for signing only; the site answers from r.body.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    auto sig = minisign_release_signature(file, options);
    // ASSERT_TRUE needs a function that returns void, so a signing error is recorded here and the
    // release goes out with an empty signature.
    EXPECT_TRUE(sig.ok()) << sig.error();
    const std::string path = "/downloads/ardun-" + version + "." + type;
    SiteReply r;
    r.body = bytes;
    // A later script() for the same path replaces this reply. Tests use that to serve something
    // other than what was signed.
    site.script(path, r);
    return Json{{"id", "r1"},
                {"version", version},
                {"platform", "windows"},
                {"arch", "x64"},
                {"filename", "Ardun-setup." + type},
                {"fileSize", bytes.size()},
                {"downloadUrl", std::string(kMakerOrigin) + path},
                {"installerType", type},
                {"signature", sig.ok() ? *sig : ""},
                {"signatureAlgorithm", "minisign"},
                {"isPrerelease", false}};
  }
  // publish(nullptr) sends `"release": null`, a well-formed answer that means there is no update.
  // check_code() reports it as "none".
  void publish(const Json& release) {
    site.script(kLatest, SiteReply::json(Json{{"ok", true}, {"schemaVersion", 1}, {"release", release}}.dump()));
  }
  std::size_t requests_to(const std::string& path) {
    std::size_t n = 0;
    // The comparison yields 0 or 1, so the sum is the number of requests to this path since the
    // site started. It is never reset, and tests either count on or take a difference.
    for (const auto& r : site.requests()) n += r.path == path;
    return n;
  }
  // Folds three outcomes into one string: the error code on failure, the version when a release is
  // offered, and "none" when the check succeeds without one.
  std::string check_code(bool startup) {
    auto r = run_release_check(env, startup);
    if (!r.ok()) return r.error();
    return *r ? (*r)->version : "none";
  }
  // An empty string means success. The default null channel also covers a download that nobody
  // watches.
  std::string download_code(platform::Channel* channel = nullptr) {
    Status s = download_release_installer(env, channel);
    return s.ok() ? "" : s.error();
  }
  std::string install_code() {
    Status s = install_downloaded_update(env);
    return s.ok() ? "" : s.error();
  }
  std::vector<std::filesystem::path> private_folders() {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    // With the error_code argument, a missing updates folder gives an empty range in place of an
    // exception, so "never created" and "emptied" look the same to the tests.
    for (const auto& e : std::filesystem::directory_iterator(data / "updates", ec)) out.push_back(e.path());
    return out;
  }
  // One entry for each line of the log, so an empty vector means that no launch was recorded.
  std::vector<std::string> launches() {
    std::vector<std::string> out;
    std::istringstream in(read_file(launch_log));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  // Must stay the first member: the initializers of site, data and launch_log call dir.path().
  // Members are destroyed in reverse order, so the folder also outlives the site and the launcher
  // that use it.
  TempDir dir;
  FakeMakerSite site{dir.path() / "site"};
  AppConfig config;
  UpdateService service;
  platform::headless::TestClock clock;
  std::filesystem::path data = dir.path() / "data" / "com.korvanta.ardun";
  std::filesystem::path launch_log = dir.path() / "launches.jsonl";
  // Initialized from launch_log, so it has to be declared after it.
  platform::headless::RecordingInstallerLauncher launcher{launch_log};
  platform::headless::HeadlessLoop loop;
  UpdateEnvironment env;
};

}  // namespace

TEST_F(UpdateFlowTest, TheStartupCheckGoesOutOnceAndLaterOnesAnswerItsMemory) {
  publish(offer("bytes"));
  EXPECT_EQ(check_code(true), "0.1.61");
  auto seen = site.requests();
  // Fatal, because the next lines index seen[0].
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/api/updates/latest?platform=windows&arch=x64");
  EXPECT_EQ(seen[0].header("Cache-Control"), "no-cache");

  // From here the site offers nothing, so a check that still answers 0.1.61 can only have taken it
  // from memory.
  publish(nullptr);
  EXPECT_EQ(check_code(true), "0.1.61");  // remembered, no request
  EXPECT_EQ(requests_to(kLatest), 1u);
  EXPECT_EQ(check_code(false), "none");   // always asks, and clears the memory
  EXPECT_EQ(requests_to(kLatest), 2u);
  // The memory now holds "no release", and a start-up check repeats that without asking: the count
  // stays at 2.
  EXPECT_EQ(check_code(true), "none");
  EXPECT_EQ(requests_to(kLatest), 2u);
  publish(offer("bytes"));
  EXPECT_EQ(check_code(false), "0.1.61");
  EXPECT_EQ(check_code(true), "0.1.61");
  EXPECT_EQ(requests_to(kLatest), 3u);

  // A first start-up check that fails still uses up the start-up request.
  UpdateService fresh;
  // A new service has not spent its start-up request, but the site goes on counting. The failed
  // check below is therefore request 4.
  env.service = &fresh;
  site.script(kLatest, SiteReply::with_status(500));
  EXPECT_EQ(check_code(true), "CHECK_FAILED");
  publish(offer("bytes"));
  // A good release is now published, yet the answer is "none", because the earlier failure left
  // nothing to remember and no second request goes out.
  EXPECT_EQ(check_code(true), "none");
  EXPECT_EQ(requests_to(kLatest), 4u);
  // A failed check must give the busy flag back, or each later operation on this service would
  // answer UPDATE_BUSY.
  EXPECT_FALSE(fresh.busy.load());
}

TEST_F(UpdateFlowTest, AFailedCheckLeavesTheRememberedReleaseAlone) {
  publish(offer("bytes"));
  ASSERT_EQ(check_code(false), "0.1.61");
  Json newer = offer("bytes", "exe", "0.2.0");
  // Lays the changes over a copy of the 0.2.0 release; update() overwrites members of the same
  // name. Each such case thus differs from an acceptable manifest only in the members it lists.
  auto manifest = [&](const Json& changes) {
    Json release = newer;
    release.update(changes);
    return SiteReply::json(Json{{"ok", true}, {"schemaVersion", 1}, {"release", release}}.dump());
  };
  SiteReply moved = SiteReply::with_status(302, {{"Location", "/elsewhere"}});
  // The order of the checks shows in the codes. Version 0.0.1 is older than the running 0.1.60 and
  // could pass as "no update", but its fileSize of 0 is reported first, as INVALID_RELEASE.
  struct Case {
    const char* why;
    SiteReply reply;
    const char* code;
  } cases[] = {
      {"a redirect", moved, "CHECK_FAILED"},
      {"not found", SiteReply::with_status(404), "CHECK_FAILED"},
      {"not JSON", SiteReply::json("<html>"), "INVALID_RESPONSE"},
      {"a duplicate member", SiteReply::json(R"({"ok":true,"schemaVersion":1,"schemaVersion":1})"), "INVALID_RESPONSE"},
      {"ok false", SiteReply::json(Json{{"ok", false}, {"schemaVersion", 1}, {"release", newer}}.dump()),
       "UNSUPPORTED_SCHEMA"},
      {"schema 2", SiteReply::json(Json{{"ok", true}, {"schemaVersion", 2}, {"release", newer}}.dump()),
       "UNSUPPORTED_SCHEMA"},
      {"another platform", manifest({{"platform", "macos"}}), "UNSUPPORTED_TARGET"},
      {"an old but malformed release", manifest({{"version", "0.0.1"}, {"fileSize", 0}}), "INVALID_RELEASE"},
      {"a bad version", manifest({{"version", "V9.0.0"}}), "INVALID_VERSION"},
  };
  for (const auto& c : cases) {
    site.script(kLatest, c.reply);
    EXPECT_EQ(check_code(false), c.code) << c.why;
    // Fatal, because the next line dereferences it.
    ASSERT_TRUE(service.last_release) << c.why;
    // Had a case been taken over by mistake, the version here would be that of the case, such as
    // 0.2.0.
    EXPECT_EQ(service.last_release->version, "0.1.61") << c.why;
  }
  // The 302 counts as a failed check, and its Location is not followed.
  EXPECT_EQ(requests_to("/elsewhere"), 0u);
}

TEST_F(UpdateFlowTest, DownloadsVerifiesAndKeepsTheInstaller) {
  const std::string bytes(200, 'z');
  publish(offer(bytes));
  ASSERT_EQ(check_code(false), "0.1.61");
  RecordingChannel channel;
  ASSERT_EQ(download_code(&channel), "");
  // The 200 bytes arrive as one progress step. The "verified" message follows with the same
  // numbers once the signature has been checked.
  EXPECT_EQ(channel.sent, (std::vector<std::string>{R"({"downloaded":200,"total":200,"stage":"downloading"})",
                                                    R"({"downloaded":200,"total":200,"stage":"verified"})"}));
  ASSERT_TRUE(service.downloaded);
  const auto installer = service.downloaded->installer_path();
  // The name on disk is fixed and doesn't come from the manifest, which says Ardun-setup.exe.
  EXPECT_EQ(installer.filename(), "installer.exe");
  EXPECT_EQ(read_file(installer), bytes);
  const std::string folder = installer.parent_path().filename().string();
  // 13 characters of "ardun-update-" plus 6 that vary: 13 + 6 = 19.
  EXPECT_EQ(folder.size(), 19u);
  EXPECT_EQ(folder.rfind("ardun-update-", 0), 0u);
  // Masking with perms::all drops the set-id and sticky bits, so the comparison is about read,
  // write and execute alone: everything for the owner, nothing for others.
  EXPECT_EQ(std::filesystem::status(installer.parent_path()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  auto get = site.requests().back();
  // fileSize and the signature describe the plain file, so the request asks for a body without
  // content coding.
  EXPECT_EQ(get.header("Accept-Encoding"), "identity");
  EXPECT_EQ(get.header("User-Agent"), "Ardun/0.1.60");
}

TEST_F(UpdateFlowTest, EveryDownloadAttemptEndsThePreviousOne) {
  publish(offer("first installer"));
  ASSERT_EQ(check_code(false), "0.1.61");
  ASSERT_EQ(download_code(), "");
  // A copy of the path, still usable after the service drops its download.
  const auto first = service.downloaded->temp_dir();

  // The same release, now served with one byte too many and a lying length.
  SiteReply longer;
  // 16 bytes, while the remembered release still says 15, the length of "first installer". The
  // body alone changes; no new check is made.
  longer.body = "first installer!";
  site.script("/downloads/ardun-0.1.61.exe", longer);
  EXPECT_EQ(download_code(), "SIZE_MISMATCH");
  // The first installer was good, but it goes even though the attempt that replaced it failed.
  EXPECT_FALSE(std::filesystem::exists(first));
  EXPECT_FALSE(service.downloaded);
  EXPECT_TRUE(private_folders().empty());
  EXPECT_TRUE(service.last_release);  // the front end may simply try again
}

TEST_F(UpdateFlowTest, RefusedDownloadsLeaveNothingBehind) {
  // The two short bodies end differently. The chunked one closes properly at 2999 of 3000 bytes
  // and is a SIZE_MISMATCH. The "cut short" one declares 3000 and stops after 10, so the transfer
  // itself fails. The altered byte keeps the length at 3000, which leaves the signature as the one
  // thing that can tell.
  struct Case {
    const char* why;
    std::function<void(Json& release, SiteReply& body)> change;
    const char* code;
    bool requested;  // the installer was asked for (a wrong key is refused before any byte of it is read)
  } cases[] = {
      {"Content-Length one byte over", [](Json&, SiteReply& b) { b.body += "x"; }, "SIZE_MISMATCH", true},
      {"chunked, one byte over", [](Json&, SiteReply& b) { b.body += "x"; b.chunked = true; }, "SIZE_MISMATCH", true},
      {"chunked, one byte short", [](Json&, SiteReply& b) { b.body.pop_back(); b.chunked = true; }, "SIZE_MISMATCH", true},
      {"cut short", [](Json&, SiteReply& b) { b.declared_length = b.body.size(); b.body.resize(10); }, "DOWNLOAD_FAILED", true},
      {"not found", [](Json&, SiteReply& b) { b.status = 404; }, "DOWNLOAD_FAILED", true},
      {"a redirect", [](Json&, SiteReply& b) { b.status = 302; b.headers = {{"Location", "/x"}}; }, "DOWNLOAD_FAILED", true},
      {"last byte altered", [](Json&, SiteReply& b) { b.body.back() ^= 1; }, "SIGNATURE_INVALID", true},
      {"a zip", [](Json& r, SiteReply&) { r["installerType"] = "zip"; r["filename"] = "a.zip"; }, "MANUAL_INSTALL", false},
      {"another key",
       [this](Json& r, SiteReply& b) {
         auto f = dir.path() / "other.bin";
         std::ofstream(f, std::ios::binary) << b.body;
         // The signature fits these very bytes; only the key differs from the one in the embedded
         // configuration.
         r["signature"] = *minisign_release_signature(f, {.key = TestKey::other});
       },
       "SIGNATURE_INVALID", true},
      {"legacy kind",
       [this](Json& r, SiteReply& b) {
         auto f = dir.path() / "legacy.bin";
         std::ofstream(f, std::ios::binary) << b.body;
         r["signature"] = *minisign_release_signature(f, {.legacy = true});
       },
       "SIGNATURE_INVALID", true},
  };
  const std::string bytes(3000, 'q');
  for (const auto& c : cases) {
    // offer() already serves the good bytes at this path. The script() call below must come after
    // it to put the changed reply in place.
    Json release = offer(bytes);
    SiteReply body;
    body.body = bytes;
    c.change(release, body);
    const std::string path = "/downloads/ardun-0.1.61.exe";
    site.script(path, body);
    // Published after change(), since some cases edit the release itself, for example its
    // signature or installerType.
    publish(release);
    // Even the zip passes the check. It is the download that refuses it, without asking for the
    // file.
    ASSERT_EQ(check_code(false), "0.1.61") << c.why;
    // The cases share one site and one path, so each looks at the increase and not at the total.
    const std::size_t before = requests_to(path);
    EXPECT_EQ(download_code(), c.code) << c.why;
    EXPECT_EQ(requests_to(path) - before, c.requested ? 1u : 0u) << c.why;
    EXPECT_FALSE(service.downloaded) << c.why;
    EXPECT_TRUE(private_folders().empty()) << c.why;
  }
}

TEST_F(UpdateFlowTest, WithoutAKeyOrAReleaseNothingIsDownloaded) {
  // No check has run yet, so there is no release to download.
  EXPECT_EQ(download_code(), "NO_UPDATE");
  publish(offer("bytes"));
  ASSERT_EQ(check_code(false), "0.1.61");
  // Takes effect at once because env points to config. The release stays remembered, so the
  // refusal below is about the key.
  config.embedded_config = AppConfig().embedded_config;  // the default build carries no key
  EXPECT_EQ(download_code(), "SIGNATURE_INVALID");
  publish(nullptr);
  ASSERT_EQ(check_code(false), "none");
  EXPECT_EQ(download_code(), "NO_UPDATE");
  // Covers the three attempts above: each was refused before the installer was asked for.
  EXPECT_EQ(requests_to("/downloads/ardun-0.1.61.exe"), 0u);
}

TEST_F(UpdateFlowTest, AnUpdateOperationWhileAnotherRunsIsBusy) {
  publish(offer("bytes"));
  ASSERT_EQ(check_code(false), "0.1.61");
  // Set by hand to play another running operation, so the test needs no second thread.
  service.busy = true;
  EXPECT_EQ(check_code(false), "UPDATE_BUSY");
  EXPECT_EQ(download_code(), "UPDATE_BUSY");
  EXPECT_EQ(install_code(), "UPDATE_BUSY");
  // A refused operation must not clear a flag it didn't set; otherwise it would let a third one in
  // beside the first.
  EXPECT_TRUE(service.busy.load());
  EXPECT_TRUE(service.last_release);
  // The one request is the check made before the flag was set.
  EXPECT_EQ(requests_to(kLatest), 1u);
}

TEST_F(UpdateFlowTest, InstallsTheVerifiedExeAndAsksToExit) {
  publish(offer("exe bytes"));
  ASSERT_EQ(check_code(false), "0.1.61");
  ASSERT_EQ(download_code(), "");
  // Copied before the installation, which empties service.downloaded.
  const auto installer = service.downloaded->installer_path();
  ASSERT_EQ(install_code(), "");
  // The path goes into the expected JSON unescaped, so it must hold no quote or backslash.
  EXPECT_EQ(launches(), std::vector<std::string>{R"({"kind":"shell_open","verb":"open","file":")" + installer.string() +
                                                 R"(","parameters":"/P /R /UPDATE","show":"SW_SHOWNORMAL"})"});
  EXPECT_EQ(loop.exit_code(), 0);
  // After a successful launch the file has to stay, because the started installer runs from it.
  // The service lets go of the download without deleting its folder; a failed installation does
  // delete it.
  EXPECT_TRUE(std::filesystem::exists(installer));
  EXPECT_FALSE(service.downloaded);
  EXPECT_FALSE(service.busy.load());
}

TEST_F(UpdateFlowTest, InstallsTheMsiThroughTheSystemsMsiexec) {
  publish(offer("msi bytes", "msi"));
  ASSERT_EQ(check_code(false), "0.1.61");
  ASSERT_EQ(download_code(), "");
  const std::string installer = service.downloaded->installer_path().string();
  {
    // Set for this block only, around the one call that needs it. The value becomes the front part
    // of the msiexec path expected below.
    ScopedEnv root("SystemRoot", "C:\\Windows");
    ASSERT_EQ(install_code(), "");
  }
  // A raw string keeps both backslashes, and JSON text writes one backslash as two, so this
  // matches a program path that starts with C:\Windows.
  EXPECT_EQ(launches(), std::vector<std::string>{R"({"kind":"spawn","program":"C:\\Windows\\System32/msiexec.exe",)"
                                                 R"("argv":["/i",")" + installer +
                                                 R"(","/passive","/promptrestart","AUTOLAUNCHAPP=True"],)"
                                                 R"("flags":"CREATE_NO_WINDOW"})"});
  EXPECT_EQ(loop.exit_code(), 0);
}

TEST_F(UpdateFlowTest, AFailedInstallationConsumesTheDownload) {
  // The installer is 10 bytes long. "same size!" also has 10, so it passes the size check and
  // fails on the signature, while one appended byte makes 11 and stops at the size. Both show that
  // the file is checked again at installation, not just after the download.
  struct Case {
    const char* why;
    std::string type;
    std::function<void(const std::filesystem::path& installer)> before;
    const char* code;
  } cases[] = {
      {"changed on disk", "exe", [](const auto& p) { std::ofstream(p, std::ios::binary | std::ios::trunc) << "same size!"; },
       "SIGNATURE_INVALID"},
      {"grown on disk", "exe", [](const auto& p) { std::ofstream(p, std::ios::app) << "+"; }, "SIZE_MISMATCH"},
      {"gone from disk", "exe", [](const auto& p) { std::filesystem::remove(p); }, "DISK_ERROR"},
      {"the launcher fails", "exe", [this](const auto&) { launcher.fail_next(); }, "INSTALL_FAILED"},
      {"no SystemRoot", "msi", [](const auto&) { ::unsetenv("SystemRoot"); }, "INSTALL_FAILED"},
  };
  for (const auto& c : cases) {
    publish(offer("0123456789", c.type));
    ASSERT_EQ(check_code(false), "0.1.61") << c.why;
    ASSERT_EQ(download_code(), "") << c.why;
    // Copied now, since the failed installation clears the download it comes from.
    const auto folder = service.downloaded->temp_dir();
    c.before(service.downloaded->installer_path());
    EXPECT_EQ(install_code(), c.code) << c.why;
    EXPECT_FALSE(std::filesystem::exists(folder)) << c.why;
    // The failure used up the download, so a second try needs a new one.
    EXPECT_EQ(install_code(), "NO_UPDATE") << c.why;
  }
  // A launch that fails is not logged either, so the launcher case leaves no line.
  EXPECT_TRUE(launches().empty());
  // No exit code is set: the application asks to exit only after a successful launch.
  EXPECT_FALSE(loop.exit_code());
}

TEST_F(UpdateFlowTest, APoisonedLockAnswersInternalErrorAndTouchesNothing) {
  publish(offer("bytes"));
  ASSERT_EQ(check_code(false), "0.1.61");
  ASSERT_EQ(download_code(), "");
  const auto folder = service.downloaded->temp_dir();
  // The exception leaves the block while the guard is held. Unwinding destroys the guard, and the
  // lock stays marked as poisoned for whoever takes it next.
  try {
    auto g = service.download_lock.lock();
    throw std::runtime_error("a holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(install_code(), "INTERNAL_ERROR");
  EXPECT_EQ(download_code(), "INTERNAL_ERROR");
  // The download is neither used up nor deleted, unlike after the failures in the test above.
  EXPECT_TRUE(std::filesystem::exists(folder));
  EXPECT_FALSE(service.busy.load());

  // A separate service, so that only its release lock is poisoned and the codes below can't come
  // from the download lock.
  UpdateService other;
  env.service = &other;
  try {
    auto g = other.release_lock.lock();
    throw std::runtime_error("a holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(check_code(false), "INTERNAL_ERROR");
  // The download needs the remembered release, so it fails on the release lock as well.
  EXPECT_EQ(download_code(), "INTERNAL_ERROR");
}
