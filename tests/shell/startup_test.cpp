/*
 * Exercises the move of the legacy data folder, the building of the generated context, and
 * complete start-ups. Migration tests lay out a base directory with prepare, call the migration
 * in-process and compare the disk with a table. Start-up tests fork through start_child, which
 * wires headless hosts into run, and the parent then judges the child by its exit code, its
 * captured stderr and the marker files its loop left in the data folder. Where two launches must
 * meet, they share a runtime folder and a pipe tells the parent when the first one is ready.
 */
#include "shell/startup.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <optional>

#include "common/process_exit.hpp"
#include "fakes/recording_sender.hpp"
#include "platform/linux/single_instance.hpp"
#include "shell/main_window.hpp"
#include "support/shell_fixture.hpp"

namespace ardun {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Creates the parent folders first, so callers can name a nested file in a base that has no
// subfolders yet. The temporary stream closes at the end of its statement, so the text is on disk
// when this returns.
void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// A file that can't be opened reads as an empty string, so comparing the result with expected text
// also checks that the file is still there.
std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One application-data base and what it holds before the migration.
enum class Legacy { absent, folder, file, link_to_folder };
enum class Target { absent, empty, occupied, file, link_to_folder };

// Builds one combination of the two enums under base. Legacy and target files have different names
// and texts, so a test can tell afterwards which folder's content it is looking at.
void prepare(const fs::path& base, Legacy legacy, Target target) {
  fs::create_directories(base);
  fs::path l = base / "com.fenwy.pellumo", t = base / "com.korvanta.ardun";
  switch (legacy) {
    case Legacy::absent: break;
    case Legacy::folder: write_file(l / "google_tasks_cache.sqlite3", "legacy"); break;
    case Legacy::file: write_file(l, "not a folder"); break;
    // The real folder sits beside the link inside the same base, so a test can check that its
    // content was not moved or changed through the link.
    case Legacy::link_to_folder:
      write_file(base / "elsewhere" / "google_tasks_cache.sqlite3", "linked");
      fs::create_directory_symlink(base / "elsewhere", l);
      break;
  }
  switch (target) {
    case Target::absent: break;
    case Target::empty: fs::create_directories(t); break;
    case Target::occupied: write_file(t / "app_preferences.sqlite3", "current"); break;
    case Target::file: write_file(t, "a file"); break;
    // The link leads to an existing empty folder. A plain empty target is accepted, so a refusal
    // here can only come from the target being a link.
    case Target::link_to_folder:
      fs::create_directories(base / "other");
      fs::create_directory_symlink(base / "other", t);
      break;
  }
}

TEST(DataFolderMigration, MovesOnlyIntoAMissingOrEmptyTargetAndRefusesWhatIsNotARealFolder) {
  struct Case {
    Legacy legacy;
    Target target;
    const char* error;          // null: success
    const char* target_holds;   // the file expected in the target afterwards, or null
    // Whether anything is left at the legacy path, be it a folder, a file or a link.
    bool legacy_remains;
  };
  // Folder/occupied is the one row that succeeds and still keeps the legacy folder: current data
  // wins and the old data stays beside it. In every row with an error the legacy entry remains
  // too, so a refused migration loses nothing.
  const Case cases[] = {
      {Legacy::absent, Target::absent, nullptr, nullptr, false},
      {Legacy::folder, Target::absent, nullptr, "google_tasks_cache.sqlite3", false},
      {Legacy::folder, Target::empty, nullptr, "google_tasks_cache.sqlite3", false},
      {Legacy::folder, Target::occupied, nullptr, "app_preferences.sqlite3", true},
      {Legacy::file, Target::absent, "Unexpected legacy data directory", nullptr, true},
      {Legacy::link_to_folder, Target::absent, "Unexpected legacy data directory", nullptr, true},
      {Legacy::folder, Target::file, "Unexpected application data directory", nullptr, true},
      {Legacy::folder, Target::link_to_folder, "Unexpected application data directory", nullptr, true},
  };
  for (const Case& c : cases) {
    // A fresh directory per row, since prepare expects an empty base and a moved folder would
    // otherwise leak into the next row.
    TempDir dir;
    fs::path base = dir.path() / "data";
    prepare(base, c.legacy, c.target);
    platform::headless::Folders folders(base, std::nullopt);
    auto s = migrate_legacy_data_directories("com.korvanta.ardun", folders);
    // Names the row by its enum positions, for example folder/occupied prints as "1/2".
    std::string label = std::to_string(static_cast<int>(c.legacy)) + "/" + std::to_string(static_cast<int>(c.target));
    if (c.error) {
      ASSERT_FALSE(s.ok()) << label;
      EXPECT_EQ(s.error(), c.error) << label;
    } else {
      ASSERT_TRUE(s.ok()) << label << ": " << s.error();
    }
    if (c.target_holds) {
      EXPECT_TRUE(fs::exists(base / "com.korvanta.ardun" / c.target_holds)) << label;
    }
    // symlink_status looks at the entry itself instead of following it, so a legacy link counts as
    // remaining because the link is there, whatever it leads to.
    EXPECT_EQ(fs::exists(fs::symlink_status(base / "com.fenwy.pellumo")), c.legacy_remains) << label;
    if (c.target == Target::occupied) {
      EXPECT_EQ(read_file(base / "com.fenwy.pellumo/google_tasks_cache.sqlite3"), "legacy");
    }
    if (c.legacy == Legacy::link_to_folder) {
      EXPECT_EQ(read_file(base / "elsewhere/google_tasks_cache.sqlite3"), "linked");
    }
  }
}

// The identifier used here begins with the one that does migrate, so a prefix match in place of an
// exact one would move the folder and fail this test.
TEST(DataFolderMigration, AnotherIdentifierMigratesNothing) {
  TempDir dir;
  prepare(dir.path(), Legacy::folder, Target::absent);
  platform::headless::Folders folders(dir.path(), dir.path());
  ASSERT_TRUE(migrate_legacy_data_directories("com.korvanta.ardun.dev", folders).ok());
  EXPECT_TRUE(fs::exists(dir.path() / "com.fenwy.pellumo"));
  EXPECT_FALSE(fs::exists(dir.path() / "com.korvanta.ardun"));
}

TEST(DataFolderMigration, ExaminesOneFolderOnceAndStopsAtTheFirstError) {
  TempDir same;
  prepare(same.path(), Legacy::folder, Target::absent);
  // The same folder spelled in two ways: the paths differ as text, yet the run has to succeed and
  // leave one migrated folder.
  platform::headless::Folders both(same.path(), same.path() / ".");
  ASSERT_TRUE(migrate_legacy_data_directories("com.korvanta.ardun", both).ok());
  EXPECT_TRUE(fs::exists(same.path() / "com.korvanta.ardun/google_tasks_cache.sqlite3"));

  // Bases are examined in path order: "a" fails, so "b" is never touched.
  TempDir dir;
  prepare(dir.path() / "a", Legacy::file, Target::absent);
  prepare(dir.path() / "b", Legacy::folder, Target::absent);
  // "b" is passed first on purpose. If the argument order decided, "b" would be migrated before
  // "a" failed, and the two checks below would catch it.
  platform::headless::Folders folders(dir.path() / "b", dir.path() / "a");
  EXPECT_EQ(migrate_legacy_data_directories("com.korvanta.ardun", folders).error(), "Unexpected legacy data directory");
  EXPECT_TRUE(fs::exists(dir.path() / "b/com.fenwy.pellumo"));
  EXPECT_FALSE(fs::exists(dir.path() / "b/com.korvanta.ardun"));

  // With neither base known there is nothing to examine, which counts as success.
  platform::headless::Folders unresolvable(std::nullopt, std::nullopt);
  EXPECT_TRUE(migrate_legacy_data_directories("com.korvanta.ardun", unresolvable).ok());
}

TEST(Context, IsBuiltOnAThreadWithAnEightMebibyteStack) {
  pthread_t caller = pthread_self();
  std::size_t stack = 0;
  bool other_thread = false;
  // The builder writes to the caller's locals by reference from another thread. Reading them below
  // is sound because its result comes back through this call, so the builder has finished by then.
  auto c = build_context_on_large_stack([&]() -> Result<GeneratedContext> {
    other_thread = !pthread_equal(caller, pthread_self());
    pthread_attr_t attr;
    // Asks for the attributes of the running thread, so the size checked is the one really in
    // effect. The attribute object has to be destroyed after use.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    return build_generated_context();
  });
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_TRUE(other_thread);
  // A lower bound of 8 * 1024 * 1024 = 8388608 bytes, not an exact match, so a larger stack passes
  // as well.
  EXPECT_GE(stack, 8u * 1024 * 1024);
  // An error from the builder must cross back from the other thread with its text unchanged.
  EXPECT_EQ(build_context_on_large_stack([]() -> Result<GeneratedContext> { return err("broken"); }).error(), "broken");
}

TEST(Context, HoldsTheConfigurationAndAnIndexPage) {
  auto c = build_generated_context();
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(c->version, "0.1.60");
  EXPECT_EQ(c->identifier, "com.korvanta.ardun");
  ASSERT_EQ(c->windows.size(), 1u);
  const WindowConfig& w = c->windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Ardun");
  EXPECT_EQ(std::vector<int>({w.width, w.height, w.min_width, w.min_height}), std::vector<int>({1440, 900, 1120, 720}));
  // Each directive is looked for as a substring, so their order in the policy is free.
  for (const char* directive : {"script-src 'self'", "base-uri 'self'", "object-src 'none'", "frame-src 'none'",
                                "form-action 'none'", "style-src 'self' 'unsafe-inline'", "font-src 'self' data:"})
    EXPECT_NE(c->content_security_policy.find(directive), std::string::npos) << directive;
  const EmbeddedAsset* index = find_embedded_asset(c->assets, "/index.html");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->mime, "text/html; charset=utf-8");
  auto html = decompress_asset(*index);
  ASSERT_TRUE(html.ok()) << html.error();
  EXPECT_NE(html->find("<html"), std::string::npos);

  EXPECT_FALSE(build_generated_context({}).ok());
  // Four bytes that don't decompress: the answer must be an error that names the asset's path, not
  // partial text.
  const unsigned char junk[] = {1, 2, 3, 4};
  EmbeddedAsset damaged{"/index.html", "text/html", junk, sizeof junk, 10};
  EXPECT_EQ(decompress_asset(damaged).error(), "the embedded asset /index.html is damaged");
}

// `run` ends its process, so each start-up runs in a child of the test.
struct Child {
  pid_t pid = -1;
  // Read end of the pipe that receives the child's stderr.
  int err_fd = -1;
  // Reaps the child, so call it once. A normal exit gives its own code, 0 to 255; death by a
  // signal gives 1000 plus the signal number, for example 1011 for signal 11, so a crash can't be
  // mistaken for an exit code.
  int wait_code() {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  }
  // Reads until end of file, which comes when the last write end is closed, normally at the
  // child's exit. It closes the descriptor, so it works once. Tests call wait_code first, which
  // relies on the output fitting in the pipe's buffer.
  std::string read_stderr() {
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = read(err_fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    close(err_fd);
    return out;
  }
};

// A windows host that tells a waiter when "main" is shown.
struct ShownWindows : platform::headless::HeadlessWindows {
  std::mutex m;
  std::condition_variable cv;
  // Guarded by m.
  bool shown = false;
  // The base class updates its window record before the flag is set, so a waiter that wakes up
  // finds the call already carried out.
  Status show(const std::string& label) override {
    auto s = HeadlessWindows::show(label);
    std::lock_guard l(m);
    shown = true;
    cv.notify_all();
    return s;
  }
};

// In the child: start with `data` as both bases and `runtime` for the single instance.
// The loop records that it ran, runs the setup hook, signals `ready_fd`, and ends with 0
// once a second launch has shown "main" (3 when none arrives in time).
Child start_child(const fs::path& data, const std::optional<fs::path>& runtime, int ready_fd = -1,
                  bool wait_for_hand_over = false) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], 2);
    close(pipe_fds[0]);
    // These statics are initialised when control first gets here, which happens in the forked
    // child and not in the parent. Each child therefore builds its own set from its own arguments.
    static platform::headless::Folders folders(data, data);
    static platform::headless::TestClock clock;
    static platform::headless::RecordingOpener opener;
    static platform::headless::RecordingEvents events;
    static ShownWindows windows;
    static platform::headless::HeadlessTray tray;
    static platform::headless::HeadlessLoop loop;
    static platform::headless::HeadlessLoginStart login;
    static testing::RecordingSender sender;
    StartupHost host;
    host.platform = {.folders = &folders, .clock = &clock, .opener = &opener, .events = &events,
                     .windows = &windows, .tray = &tray, .loop = &loop, .login_start = &login, .sender = &sender};
    static std::optional<platform::linux_desktop::RuntimeFolderInstance> guard;
    if (runtime) host.single_instance = &guard.emplace(*runtime);
    host.run_event_loop = [&, ready_fd, wait_for_hand_over](App&, const GeneratedContext& c,
                                                            const std::function<void()>& setup) {
      // The window is created hidden and before setup runs, so a later show has a "main" to act
      // on.
      platform::headless::WindowRecord main_window;
      main_window.label = c.windows[0].label;
      main_window.visible = false;
      (void)windows.create(main_window);
      setup();
      std::ofstream(data / "loop-ran") << "yes";
      // What the sender's scheme answers once consent is read (on at a first start).
      std::ofstream(data / "sender-scheme") << sender.scheme() << " " << sender.serve("/index.html?x=1").status << " "
                                            << sender.serve("/other.html").status;
      // Sent after setup and after both marker files, so a parent that has read the byte knows the
      // start-up is complete.
      if (ready_fd >= 0) (void)!write(ready_fd, "r", 1);
      if (!wait_for_hand_over) exit_process(0);
      std::unique_lock l(windows.m);
      // The predicate covers a show that came before the wait as well as spurious wake-ups.
      bool shown = windows.cv.wait_for(l, std::chrono::seconds(30), [] { return windows.shown; });
      exit_process(shown ? 0 : 3);
    };
    run(host);
  }
  // The parent must drop its copy of the write end, or read_stderr would never reach end of file.
  close(pipe_fds[1]);
  return Child{pid, pipe_fds[0]};
}

// The mode is set explicitly because create_directories is subject to the umask: with 022 the
// folder would be 0755, the mode ARuntimeFolderOthersCanEnterStopsTheStart expects to be refused.
fs::path private_runtime(const TempDir& dir) {
  fs::path r = dir.path() / "runtime";
  fs::create_directories(r);
  chmod(r.c_str(), 0700);
  return r;
}

TEST(Startup, MovesTheLegacyFolderAndRunsTheLoop) {
  TempDir dir;
  fs::path data = dir.path() / "data";
  prepare(data, Legacy::folder, Target::absent);
  Child child = start_child(data, private_runtime(dir));
  EXPECT_EQ(child.wait_code(), 0);
  EXPECT_EQ(child.read_stderr(), "");
  EXPECT_TRUE(fs::exists(data / "com.korvanta.ardun/google_tasks_cache.sqlite3"));
  EXPECT_TRUE(fs::exists(data / "loop-ran"));
}

TEST(Startup, HandsTheAnalyticsPageToTheSendersOwnScheme) {
  TempDir dir;
  fs::path data = dir.path() / "data";
  prepare(data, Legacy::absent, Target::absent);
  Child child = start_child(data, private_runtime(dir));
  EXPECT_EQ(child.wait_code(), 0);
  // Scheme, then the status for the index page with a query, then the status for another page: the
  // query doesn't hinder the match, and a different path is refused.
  EXPECT_EQ(read_file(data / "sender-scheme"), "adxmetrics 200 403");
}

TEST(Startup, LeavesAnOccupiedTargetAloneAndStartsWithIt) {
  TempDir dir;
  fs::path data = dir.path() / "data";
  prepare(data, Legacy::folder, Target::occupied);
  Child child = start_child(data, private_runtime(dir));
  EXPECT_EQ(child.wait_code(), 0);
  EXPECT_EQ(read_file(data / "com.fenwy.pellumo/google_tasks_cache.sqlite3"), "legacy");
  EXPECT_EQ(read_file(data / "com.korvanta.ardun/app_preferences.sqlite3"), "current");
}

TEST(Startup, ASymlinkedLegacyFolderStopsWithCode101AndOneLine) {
  TempDir dir;
  fs::path data = dir.path() / "data";
  prepare(data, Legacy::link_to_folder, Target::absent);
  Child child = start_child(data, private_runtime(dir));
  EXPECT_EQ(child.wait_code(), 101);
  EXPECT_EQ(child.read_stderr(),
            "Ardun could not migrate its data directory. Close Ardun and retry; existing files have been retained.: "
            "Unexpected legacy data directory\n");
  EXPECT_FALSE(fs::exists(data / "loop-ran"));
  // symlink_status again, so that even a dangling link created at the target would be noticed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(data / "com.korvanta.ardun")));
  EXPECT_EQ(read_file(data / "elsewhere/google_tasks_cache.sqlite3"), "linked");
}

// The launches share the runtime folder but have separate data folders, so each one's effects on
// disk can be told apart.
TEST(Startup, ASecondLaunchMigratesHandsOverAndExitsZero) {
  TempDir dir;
  fs::path first_data = dir.path() / "first", second_data = dir.path() / "second";
  // The first launch has no legacy data, but its loop writes marker files and the stream doesn't
  // create folders.
  fs::create_directories(first_data);
  prepare(second_data, Legacy::folder, Target::absent);
  fs::path runtime = private_runtime(dir);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  Child first = start_child(first_data, runtime, ready[1], /*wait_for_hand_over=*/true);
  // Closed before reading, so that if the first child dies early the read returns 0 and the test
  // fails at once instead of blocking.
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1) << first.read_stderr();
  close(ready[0]);

  Child second = start_child(second_data, runtime);
  EXPECT_EQ(second.wait_code(), 0);
  EXPECT_EQ(second.read_stderr(), "");
  EXPECT_TRUE(fs::exists(second_data / "com.korvanta.ardun/google_tasks_cache.sqlite3"));
  // The migration was done, yet no loop ran: the second launch moves its data first and then
  // leaves the rest to the running instance.
  EXPECT_FALSE(fs::exists(second_data / "loop-ran"));

  // 0 and not 3 shows that "main" was shown while the first launch was waiting.
  EXPECT_EQ(first.wait_code(), 0);
  EXPECT_EQ(first.read_stderr(), "");
}

TEST(Startup, ARuntimeFolderOthersCanEnterStopsTheStart) {
  TempDir dir;
  fs::path data = dir.path() / "data";
  fs::create_directories(data);
  fs::path runtime = dir.path() / "open";
  fs::create_directories(runtime);
  chmod(runtime.c_str(), 0755);
  Child child = start_child(data, runtime);
  EXPECT_EQ(child.wait_code(), 101);
  EXPECT_NE(child.read_stderr().find("is not a folder private to this user"), std::string::npos);
}

}  // namespace
}  // namespace ardun
