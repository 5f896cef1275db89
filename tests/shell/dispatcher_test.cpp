/*
 * Checks the path of a command from the permission table through the dispatcher to a handler and
 * back to a single answer. The first part tests the table by itself: which window may call what,
 * exact lookup, and the sizes of the framework sets. The rest sends invocations through a small
 * command table whose handlers count, throw, drop the call or wait for each other. Those handlers
 * record what they did in globals, which DispatcherTest resets before each test, and answers from
 * any thread are collected in an Answers object. Waiting for the runtime to go idle after the
 * first answer is what exposes a second one.
 */
#include "shell/dispatcher.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "platform/headless/headless_platform.hpp"

namespace ardun::commands {
namespace {

using namespace std::chrono_literals;

// ---------------------------------------------------------------------------------------
// The permission table

const std::vector<std::string> kAllApplicationCommands = {
    "sync_create_task", "sync_update_task", "sync_move_task", "sync_delete_task", "sync_google_now",
    "sync_cached_snapshot", "sync_queue_status", "sync_purge_archived_tasks", "sync_app_settings",
    "sync_set_app_setting", "sync_record_diagnostic_event", "sync_open_diagnostic_log_folder",
    "google_oauth_login", "google_auth_status", "google_sign_out", "google_forget_invalid_auth",
    "google_save_client_id", "google_save_client_credentials", "google_proxy_config", "google_save_proxy_config",
    "google_task_lists", "google_tasks", "google_create_task", "google_update_task", "google_move_task",
    "google_delete_task", "google_calendar_lists", "google_calendar_events", "google_update_calendar_event",
    "google_delete_calendar_event", "toggle_main_window", "hide_main_window_to_tray", "exit_application",
    "open_product_page", "check_product_update", "download_product_update", "install_product_update",
    "analytics_status", "analytics_set_enabled", "analytics_track", "analytics_interaction",
    "product_account_status", "product_sign_out", "submit_feedback"};

// The application commands quick-add may not call. The seven names here and the 44 above have to
// change together with the permission table.
const std::set<std::string> kMainOnlyCommands = {"check_product_update", "download_product_update",
                                                 "install_product_update", "open_product_page",
                                                 "product_account_status", "product_sign_out", "submit_feedback"};

// Compares the table's keys without the plugin: prefix with the list as sets, so a command missing
// from either side fails the test.
TEST(PermissionTable, EveryApplicationCommandForMainAndAllButSevenForQuickAdd) {
  ASSERT_EQ(kAllApplicationCommands.size(), 44u);
  std::set<std::string> listed;
  for (const PermissionEntry& e : permission_table())
    if (!e.key.starts_with("plugin:")) listed.insert(std::string(e.key));
  EXPECT_EQ(listed, std::set<std::string>(kAllApplicationCommands.begin(), kAllApplicationCommands.end()));

  for (const std::string& name : kAllApplicationCommands) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(command_permitted(name, "main"));
    // The expectation flips for the main-only names, so the test catches a permission that is too
    // wide as well as one that is too narrow.
    EXPECT_EQ(command_permitted(name, "quick-add"), !kMainOnlyCommands.contains(name));
    EXPECT_FALSE(command_permitted(name, "analytics-sender"));
    // Window labels match exactly, including case, and an empty label gets nothing. Remote content
    // is refused even in main, the window with the widest rights.
    EXPECT_FALSE(command_permitted(name, "Main"));
    EXPECT_FALSE(command_permitted(name, ""));
    EXPECT_FALSE(command_permitted(name, "main", CallOrigin::remote_content));
  }
}

// Counts the framework entries by set name and compares the whole map, so an unexpected new set
// fails as well as a wrong size.
TEST(PermissionTable, FrameworkSetsWithTheirSizesAndWindows) {
  const std::map<std::string, std::size_t> expected_sizes = {
      {"app", 8},      {"autostart", 3}, {"event", 4},     {"global-shortcut", 3}, {"image", 5},
      {"menu", 22},    {"path", 8},      {"resources", 1}, {"tray", 12},           {"webview", 5},
      {"window", 34},  {"process", 2},   {"updater", 4}};
  std::map<std::string, std::size_t> sizes;
  for (const PermissionEntry& e : permission_table()) {
    if (!e.key.starts_with("plugin:")) continue;
    std::string key(e.key);
    auto bar = key.find('|');
    // Without a bar the substr below would take the whole rest of the key as the set name, so a
    // malformed key stops the test here.
    ASSERT_NE(bar, std::string::npos) << key;
    // The prefix plugin: is 7 characters long. In plugin:window|hide the bar is at index 13, so 6
    // characters from index 7 give window.
    std::string set = key.substr(7, bar - 7);
    ++sizes[set];
    // Of the framework sets, these two are closed to quick-add; the others are open to both
    // windows.
    bool main_only = set == "process" || set == "updater";
    SCOPED_TRACE(key);
    EXPECT_TRUE(command_permitted(key, "main"));
    EXPECT_EQ(command_permitted(key, "quick-add"), !main_only);
    EXPECT_FALSE(command_permitted(key, "analytics-sender"));
  }
  EXPECT_EQ(sizes, expected_sizes);
  // The set sizes add up to 111, and with the 44 application commands that makes 155. An
  // application command entered twice would pass the set comparison in the first test but fail
  // this total.
  EXPECT_EQ(permission_table().size(), 155u);

  // The grants that let the front end create and manage the quick-add window.
  for (const char* key : {"plugin:webview|create_webview_window", "plugin:window|create", "plugin:window|show",
                          "plugin:window|hide", "plugin:window|close", "plugin:window|set_focus"})
    EXPECT_TRUE(command_permitted(key, "quick-add")) << key;
}

// Lookup must return the very entry, compared by address. A key that appeared twice would fail,
// because one of its two entries could not be the one found.
TEST(PermissionTable, LookupIsExactAndEveryKeyIsFound) {
  for (const PermissionEntry& e : permission_table()) {
    ASSERT_EQ(find_permission(e.key), &e);
    EXPECT_EQ(e.context, ExecutionContext::local);
  }
  // One character short, one too many, another case, stray spaces and bare prefixes: each would
  // slip through if the lookup matched by prefix, trimmed the name or ignored case.
  for (const char* near_miss : {"", "sync_create_tas", "sync_create_taskk", "Sync_create_task", "sync_create_task ",
                                " sync_create_task", "plugin:window|Hide", "plugin:window|", "plugin:", "window|hide"})
    EXPECT_EQ(find_permission(near_miss), nullptr) << '"' << near_miss << '"';
}

// Every underscore in the command name becomes a hyphen, and the allow- or deny- prefix goes in
// front.
TEST(PermissionTable, PermissionIdentifiers) {
  EXPECT_EQ(allow_permission_id("sync_create_task"), "allow-sync-create-task");
  EXPECT_EQ(deny_permission_id("google_oauth_login"), "deny-google-oauth-login");
  EXPECT_EQ(allow_permission_id("sync_open_diagnostic_log_folder"), "allow-sync-open-diagnostic-log-folder");
}

// ---------------------------------------------------------------------------------------
// A test command table, kept apart from the application's.

std::atomic<int> g_handler_runs{0};
// The default id stands for no handler having run, which lets a test tell that apart from a
// handler that ran on some thread.
std::atomic<std::thread::id> g_handler_thread{};

// Both records are written before the answer, because the answer is what wakes the test that reads
// them.
void counting_handler(Call call) {
  ++g_handler_runs;
  g_handler_thread = std::this_thread::get_id();
  call.answer(OrderedJson("ran " + call.inv.name));
}

// Fails while the call is still in its hands, so the dispatcher has to produce the answer.
void throws_before_handing_on(Call call) {
  (void)call;
  throw std::runtime_error("decoding blew up with a secret inside");
}

// The job already owns the call when this throws, so its answer and the failure race. The test
// accepts either one, but not both.
void throws_after_handing_on(Call call) {
  run_blocking(std::move(call), [] { return Answer(OrderedJson(true)); });
  throw std::runtime_error("late failure");
}

// The call is destroyed here with its reply unused. The caller must still get an answer, or it
// would wait forever.
void drops_the_call(Call call) { (void)call; }

// Here the failure happens inside the blocking job, after the handler itself has returned
// normally.
void job_throws(Call call) {
  run_blocking(std::move(call), []() -> Answer { throw std::runtime_error("job failure"); });
}

// Both calls must be inside their jobs at once for either to succeed.
std::mutex g_meet_m;
std::condition_variable g_meet_cv;
// Guarded by g_meet_m. It is a count and not a flag, so one call cannot mistake its own arrival
// for the other's.
int g_meet_arrivals = 0;

// The first job counts 1 and waits, which releases the mutex so that the second can enter, count 2
// and wake it. If jobs ran one at a time, the first would give up after 10 seconds and answer an
// error.
void meets_another_call(Call call) {
  run_blocking(std::move(call), []() -> Answer {
    std::unique_lock l(g_meet_m);
    ++g_meet_arrivals;
    g_meet_cv.notify_all();
    bool met = g_meet_cv.wait_for(l, 10s, [] { return g_meet_arrivals >= 2; });
    if (!met) return err("the other call never ran alongside");
    return OrderedJson(true);
  });
}

// Passes on the error from calling_window unchanged, so the test can read its text from the
// answer.
void answers_calling_window(Call call) {
  auto window = calling_window(call.inv);
  if (!window) return call.fail(window.error());
  call.answer(OrderedJson(*window));
}

struct TestEntry {
  std::string_view name;
  Handler handler;
};

// The names are real application commands because the permission check comes before the lookup and
// would refuse invented ones. The behaviour attached to each name is arbitrary. Commands left out,
// such as sync_update_task, serve to test the not found answer.
constexpr TestEntry kTestEntries[] = {
    {"sync_create_task", &counting_handler},
    {"open_product_page", &counting_handler},
    {"check_product_update", &counting_handler},
    {"sync_queue_status", &throws_before_handing_on},
    {"sync_app_settings", &throws_after_handing_on},
    {"sync_google_now", &drops_the_call},
    {"google_task_lists", &job_throws},
    {"sync_cached_snapshot", &meets_another_call},
    {"google_auth_status", &answers_calling_window},
};

// A null result means the name has no handler here, which the dispatcher turns into the not found
// text.
Handler find_test_handler(std::string_view name) {
  for (const TestEntry& e : kTestEntries)
    if (e.name == name) return e.handler;
  return nullptr;
}

// Kept apart from g_handler_thread because window commands are expected on the calling thread and
// the other handlers away from it.
std::atomic<std::thread::id> g_window_thread{};

// A window handler returns its answer and has no Call to reply through, unlike the handlers above.
Answer toggle_window(App&, const Invocation&) {
  g_window_thread = std::this_thread::get_id();
  return OrderedJson(nullptr);
}

Answer window_command_throws(App&, const Invocation&) { throw std::logic_error("window query failed"); }

// Window commands have a lookup of their own, and their names do not appear in kTestEntries.
WindowHandler find_test_window_handler(std::string_view name) {
  if (name == "toggle_main_window") return &toggle_window;
  if (name == "exit_application") return &window_command_throws;
  return nullptr;
}

const CommandLookup kTestLookup{&find_test_handler, &find_test_window_handler};

// Matches any name at all: only the length bucket stands in the way.
Handler find_any(std::string_view) { return &counting_handler; }
// Has no window lookup at all. Because it finds a handler for every name, a refusal seen with this
// lookup cannot be put down to an unknown command.
const CommandLookup kAnyLookup{&find_any, nullptr};

// Collects answers from any thread.
class Answers {
 public:
  // The reply holds a plain pointer to this object, so the object must outlive every call it was
  // given to. Tests with a local Answers wait for the answer before it goes out of scope.
  Reply reply() {
    return [this](Answer a) {
      std::lock_guard l(m_);
      got_.push_back(std::move(a));
      cv_.notify_all();
    };
  }
  // Returns false on timeout. It counts all answers so far and is content with more than n, so a
  // surplus answer has to be looked for separately.
  bool wait_for(std::size_t n, std::chrono::milliseconds limit = 10s) {
    std::unique_lock l(m_);
    return cv_.wait_for(l, limit, [&] { return got_.size() >= n; });
  }
  // Returns a copy made under the lock, so the caller can examine it while other threads still add
  // answers.
  std::vector<Answer> all() {
    std::lock_guard l(m_);
    return got_;
  }
  std::size_t size() {
    std::lock_guard l(m_);
    return got_.size();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Answer> got_;
};

// Owns a whole App on headless platform parts. The handler records are globals shared by all the
// tests, so SetUp has to clear what the previous test left.
class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_handler_runs = 0;
    g_handler_thread = std::thread::id{};
    g_window_thread = std::thread::id{};
    // The arrival count is a plain int read by jobs under this mutex, while the values above are
    // atomics and need no lock.
    std::lock_guard l(g_meet_m);
    g_meet_arrivals = 0;
  }

  // The lookup defaults to the test table, so a test that calls this does not reach the
  // application's own handlers unless it passes another lookup.
  void invoke(std::string name, std::string window, CallOrigin origin = CallOrigin::app_pages,
              const CommandLookup& lookup = kTestLookup, bool from_window = true) {
    Invocation inv;
    inv.name = std::move(name);
    inv.window = std::move(window);
    inv.from_window = from_window;
    invoke_command(app_, std::move(inv), answers_.reply(), origin, lookup);
  }

  // Waits for the first answer, lets everything settle and checks no second one came.
  Answer only_answer() {
    EXPECT_TRUE(answers_.wait_for(1));
    // A second answer would come from work still running after the first. Once the runtime is idle
    // it has been recorded, and the size check below can see it.
    app_.runtime().wait_idle();
    auto all = answers_.all();
    EXPECT_EQ(all.size(), 1u);
    // EXPECT does not stop the function, so front() must be kept from an empty vector after a
    // timeout.
    if (all.empty()) return err("no answer");
    return all.front();
  }

  Answers answers_;  // outlives the app, whose runtime may still answer into it
  platform::headless::Folders folders_{std::nullopt, std::nullopt};
  platform::headless::TestClock clock_;
  platform::headless::RecordingOpener opener_;
  platform::headless::RecordingEvents events_;
  // Declared last and so destroyed first, while the folders, clock, opener and events it was given
  // by address still exist.
  App app_{platform::Platform{&folders_, &clock_, &opener_, &events_}, AppConfig{}};
};

struct RefusalCase {
  std::string name;
  std::string window;
  CallOrigin origin;
  std::string expected;
};

// Covers wrong case, stray spaces, an empty name, wrong windows and remote content. The lookup
// would accept every one of these names, so the permission check alone must refuse them. The name
// is quoted in the error exactly as it came.
TEST_F(DispatcherTest, RefusedByThePermissionTableBeforeAnyHandler) {
  const RefusalCase cases[] = {
      {"Sync_create_task", "main", CallOrigin::app_pages, "command `Sync_create_task` is not allowed from window `main`"},
      {"SYNC_CREATE_TASK", "main", CallOrigin::app_pages, "command `SYNC_CREATE_TASK` is not allowed from window `main`"},
      {"sync_create_task ", "main", CallOrigin::app_pages, "command `sync_create_task ` is not allowed from window `main`"},
      {" sync_create_task", "main", CallOrigin::app_pages, "command ` sync_create_task` is not allowed from window `main`"},
      {"", "main", CallOrigin::app_pages, "command `` is not allowed from window `main`"},
      {"sync_create_task", "analytics-sender", CallOrigin::app_pages,
       "command `sync_create_task` is not allowed from window `analytics-sender`"},
      {"sync_create_task", "Main", CallOrigin::app_pages, "command `sync_create_task` is not allowed from window `Main`"},
      {"open_product_page", "quick-add", CallOrigin::app_pages,
       "command `open_product_page` is not allowed from window `quick-add`"},
      {"check_product_update", "quick-add", CallOrigin::app_pages,
       "command `check_product_update` is not allowed from window `quick-add`"},
      {"sync_create_task", "main", CallOrigin::remote_content,
       "command `sync_create_task` is not allowed from remote content in window `main`"},
      {"plugin:process|exit", "quick-add", CallOrigin::app_pages,
       "command `plugin:process|exit` is not allowed from window `quick-add`"},
      {"plugin:window|hide", "analytics-sender", CallOrigin::app_pages,
       "command `plugin:window|hide` is not allowed from window `analytics-sender`"},
      {"plugin:window|no_such_thing", "main", CallOrigin::app_pages,
       "command `plugin:window|no_such_thing` is not allowed from window `main`"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE("name \"" + c.name + "\" from " + c.window);
    // The answers of all cases collect in one object, so each case is measured against the count
    // before it.
    std::size_t before = answers_.size();
    invoke(c.name, c.window, c.origin, kAnyLookup);
    // Answered at once, on the calling thread, with nothing started.
    ASSERT_EQ(answers_.size(), before + 1);
    Answer a = answers_.all().back();
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error(), c.expected);
  }
  // Lets any handler started by mistake finish first, so the zero below means that none ran and
  // not that none had run yet.
  app_.runtime().wait_idle();
  EXPECT_EQ(g_handler_runs.load(), 0);
}

// Separates the outcomes after permission is granted: a handler runs, an application command has
// no handler, or a framework command is not available. The last two have different texts.
TEST_F(DispatcherTest, PermittedCallsReachTheirHandlerOrTheRightText) {
  struct Case {
    std::string name;
    std::string window;
    bool ok;
    std::string expected;  // the value's text on success, the error otherwise
  };
  const Case cases[] = {
      {"sync_create_task", "quick-add", true, "ran sync_create_task"},
      {"open_product_page", "main", true, "ran open_product_page"},
      {"sync_update_task", "main", false, "command `sync_update_task` not found"},
      {"submit_feedback", "main", false, "command `submit_feedback` not found"},
      {"plugin:window|hide", "quick-add", false,
       "framework command `plugin:window|hide` is not available in this build"},
      {"plugin:process|exit", "main", false, "framework command `plugin:process|exit` is not available in this build"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " from " + c.window);
    Answers answers;
    Invocation inv;
    inv.name = c.name;
    inv.window = c.window;
    invoke_command(app_, std::move(inv), answers.reply(), CallOrigin::app_pages, kTestLookup);
    ASSERT_TRUE(answers.wait_for(1));
    // Waits for leftovers before the local Answers goes out of scope, and so that the size check
    // sees a second answer.
    app_.runtime().wait_idle();
    auto all = answers.all();
    ASSERT_EQ(all.size(), 1u);
    ASSERT_EQ(all[0].ok(), c.ok) << (all[0].ok() ? all[0]->dump() : all[0].error());
    if (c.ok)
      EXPECT_EQ(*all[0], OrderedJson(c.expected));
    else
      EXPECT_EQ(all[0].error(), c.expected);
  }
  // Two of the cases succeed, both through counting_handler, so any other count means that a
  // failing case ran it too.
  EXPECT_EQ(g_handler_runs.load(), 2);
}

TEST_F(DispatcherTest, AsynchronousCommandsRunOffTheCallingThread) {
  invoke("sync_create_task", "main");
  Answer a = only_answer();
  ASSERT_TRUE(a.ok());
  // Without this check the next one would also pass when no handler had run, because the default
  // id differs from the current thread's.
  EXPECT_NE(g_handler_thread.load(), std::thread::id{});
  EXPECT_NE(g_handler_thread.load(), std::this_thread::get_id());
}

TEST_F(DispatcherTest, WindowCommandsRunInlineAndAnswerBeforeReturning) {
  invoke("toggle_main_window", "quick-add");
  // There is no waiting here on purpose: the answer has to be there as soon as invoke returns.
  ASSERT_EQ(answers_.size(), 1u);
  EXPECT_EQ(g_window_thread.load(), std::this_thread::get_id());
  Answer a = answers_.all()[0];
  ASSERT_TRUE(a.ok());
  EXPECT_TRUE(a->is_null());
}

// Calls dispatch_command directly, which leaves the permission table out. Lengths 12 to 31 reach
// the lookup, and 11 and 32 do not. These bounds fit the application's names: google_tasks has 12
// characters and sync_open_diagnostic_log_folder has 31. A command outside that range would not be
// found, however well it was registered.
TEST_F(DispatcherTest, LengthBucketComesBeforeAnyNameComparison) {
  struct Case {
    std::string name;
    bool handled;
  };
  const Case cases[] = {{"", false},
                        {std::string(11, 'a'), false},
                        {std::string(12, 'a'), true},
                        {std::string(31, 'a'), true},
                        {std::string(32, 'a'), false}};
  int handled = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.size());
    Answers answers;
    // The call stays a local variable so that its reply can be examined after dispatch. It is
    // empty once the handler has taken the call over.
    Call call{&app_, Invocation{c.name, Json::object(), "main", true}, answers.reply()};
    Dispatch d = dispatch_command(call, kAnyLookup);
    EXPECT_EQ(d == Dispatch::handled, c.handled);
    // Not handled leaves the duty to answer with the caller.
    EXPECT_EQ(static_cast<bool>(call.reply), !c.handled);
    if (c.handled) {
      ++handled;
      EXPECT_TRUE(answers.wait_for(1));
    }
    app_.runtime().wait_idle();
  }
  // Only the names of length 12 and 31 are handled, so the handler has run twice.
  EXPECT_EQ(g_handler_runs.load(), handled);
}

// The cases fail at different stages: before handing the call on, by dropping it, inside the job,
// in a window command, and after handing on. In each the caller must get one answer, neither none
// nor two.
TEST_F(DispatcherTest, ExactlyOneAnswerWhateverTheHandlerDoes) {
  struct Case {
    std::string name;
    bool must_fail;  // false: either the job's answer or the failure, but one
  };
  const Case cases[] = {
      {"sync_queue_status", true},   // throws before it hands the call on
      {"sync_google_now", true},     // drops the call without answering
      {"google_task_lists", true},   // its blocking job throws
      {"exit_application", true},    // a window command that throws
      {"sync_app_settings", false},  // throws after it handed the call to its job
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answers answers;
    Invocation inv{c.name, Json::object(), "main", true};
    invoke_command(app_, std::move(inv), answers.reply(), CallOrigin::app_pages, kTestLookup);
    ASSERT_TRUE(answers.wait_for(1));
    // Gives the loser of the race in sync_app_settings time to show itself, since a second answer
    // could arrive after the first has woken this thread.
    app_.runtime().wait_idle();
    auto all = answers.all();
    ASSERT_EQ(all.size(), 1u);
    if (c.must_fail) {
      ASSERT_FALSE(all[0].ok());
      // MatchesRegex has to match the whole string, so the message of the thrown exception may not
      // appear in the answer.
      EXPECT_THAT(all[0].error(), ::testing::MatchesRegex("task [0-9]+ panicked"));
    }
  }
}

// Fails if calls of the same command were queued behind each other, because each job waits for the
// other to arrive. The two calls come from different threads and different windows.
TEST_F(DispatcherTest, TwoCallsOfOneCommandRunTogetherAndBothAnswer) {
  std::thread other([&] { invoke("sync_cached_snapshot", "main"); });
  invoke("sync_cached_snapshot", "quick-add");
  other.join();
  // Both answers are awaited before the errors are examined, so a failure shows which text each
  // call got.
  ASSERT_TRUE(answers_.wait_for(2));
  app_.runtime().wait_idle();
  auto all = answers_.all();
  ASSERT_EQ(all.size(), 2u);
  for (const Answer& a : all) {
    ASSERT_TRUE(a.ok()) << a.error();
    EXPECT_EQ(*a, OrderedJson(true));
  }
}

// The same command is called twice, first from a window and then with from_window false. The
// second names main as its window and is still refused, so the label alone is not enough.
TEST_F(DispatcherTest, CallingWindowNeedsAWindowOfItsOwn) {
  invoke("google_auth_status", "quick-add");
  Answer a = only_answer();
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(*a, OrderedJson("quick-add"));

  Answers answers;
  Invocation inv{"google_auth_status", Json::object(), "main", false};
  invoke_command(app_, std::move(inv), answers.reply(), CallOrigin::app_pages, kTestLookup);
  ASSERT_TRUE(answers.wait_for(1));
  auto all = answers.all();
  ASSERT_FALSE(all[0].ok());
  EXPECT_EQ(all[0].error(),
            "command `google_auth_status` needs a calling window, but its web view has no window of its own");
}

// Used only as a type that no code registers as state, so asking for it must fail.
struct NeverRegistered {};

TEST_F(DispatcherTest, StateAskedForBeforeRegistrationStopsTheProgramNamingTheType) {
  // In this style GoogleTest runs the test binary again for the child process instead of relying
  // on a bare fork, which matters in a process that may already have other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The wildcard covers the anonymous namespace, which compilers spell differently in a type name.
  EXPECT_DEATH(app_.state<NeverRegistered>(), "state not managed for type ardun::commands::.*NeverRegistered");
}

}  // namespace
}  // namespace ardun::commands
