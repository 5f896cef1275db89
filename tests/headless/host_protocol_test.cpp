// The headless host's protocol and the framework's answers to bad calls, from outside.
#include <gtest/gtest.h>

#include <set>

#include "shell/commands/command_table.hpp"
#include "shell/dispatcher.hpp"
#include "shell/permissions.hpp"
#include "support/headless_host.hpp"

namespace ardun::testing {
namespace {

// A name counts as registered if either handler table knows it, since window commands are kept
// apart from the others. The lookup runs in the test process and asks no host, so tests can choose
// their rows before or while calling one. The bad-call rows use it to skip commands, and the
// not-found test uses it to pick them.
bool registered(const std::string& name) {
  return commands::find_command_handler(name) != nullptr || commands::find_window_command_handler(name) != nullptr;
}

// No call is made between start and close, so the output must be exactly the two lines checked at
// the end.
TEST(HostProtocol, ReadyFirstAndExitLastWithStatusZero) {
  HeadlessHost host;
  ASSERT_TRUE(host.ready());
  HostExit exit = host.close_stdin_and_wait();
  EXPECT_TRUE(exit.exited);
  EXPECT_EQ(exit.status, 0);
  // status is what the process returned and exit_line the code in its last JSON line. They are
  // checked separately because either could be wrong alone.
  EXPECT_EQ(exit.exit_line, 0);
  EXPECT_TRUE(exit.exit_line_last);
  auto lines = host.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines.front(), Json({{"type", "ready"}}));
  EXPECT_EQ(lines.back(), Json({{"type", "exit"}, {"code", 0}}));
}

// One row per bad call. `needs` names a command that must be registered for the row to
// mean anything (rows for commands that have not landed yet are skipped); `prefix` rows
// match the start of the error only.
struct BadCall {
  std::string window;
  std::string cmd;
  // Usually an object, but a row may put another JSON type here to test how the host refuses it.
  Json args;
  std::string expected;
  // Rows are filled by position, so a row that sets a later field must spell out the ones before
  // it. The remote row writes an empty needs and a false prefix only to reach extra.
  std::string needs = "";
  // Set where the row fixes the text up to the argument and command names but leaves the detail
  // after the colon open.
  bool prefix = false;
  // Further fields handed to send_invoke beside the arguments, such as remote for a call from
  // remote content.
  Json extra = Json::object();
};

// A well-formed context, so that in rows about another argument the error can only come from that
// argument.
const Json kContext = {{"google_data_sub", "sub-1"}, {"account_generation", 0}};

// Most rows differ from an acceptable call in a single point, so the expected text shows which
// check answered. Rows about permissions need no valid arguments, because the refusal comes before
// arguments are read: open_product_page with a good page is still refused from quick-add.
std::vector<BadCall> bad_calls() {
  // An unknown name and a known name from the wrong window get the same text. For sync_cached from
  // main it gives "command `sync_cached` is not allowed from window `main`".
  auto not_allowed = [](const std::string& cmd, const std::string& window) {
    return "command `" + cmd + "` is not allowed from window `" + window + "`";
  };
  // The olderThanDays rows sit around the u32 range: -1 is just below it and 4294967296, which is
  // 2 to the power 32, just above. Both are an invalid value, while 1.5, "30" and null are an
  // invalid type. An absent key has its own text, different from null. With clientId "bad" and no
  // clientSecret, the absent key is what gets reported. In "missing required key key" the second
  // key is the argument's name.
  std::vector<BadCall> rows = {
      // Names are matched byte for byte.
      {"main", "Sync_create_task", Json::object(), not_allowed("Sync_create_task", "main")},
      {"main", "SYNC_CACHED_SNAPSHOT", Json::object(), not_allowed("SYNC_CACHED_SNAPSHOT", "main")},
      {"main", "sync_create_task ", Json::object(), not_allowed("sync_create_task ", "main")},
      {"main", "\tsync_cached_snapshot", Json::object(), not_allowed("\tsync_cached_snapshot", "main")},
      {"main", "", Json::object(), not_allowed("", "main")},
      {"main", "sync_cached", Json::object(), not_allowed("sync_cached", "main")},
      // Main-only commands from quick-add: the table refuses, not the handler's own check.
      {"quick-add", "open_product_page", {{"page", "download"}}, not_allowed("open_product_page", "quick-add")},
      {"quick-add", "submit_feedback", {{"body", "{}"}}, not_allowed("submit_feedback", "quick-add")},
      {"quick-add", "check_product_update", {{"startup", false}}, not_allowed("check_product_update", "quick-add")},
      {"quick-add", "plugin:process|exit", Json::object(), not_allowed("plugin:process|exit", "quick-add")},
      {"quick-add", "plugin:updater|check", Json::object(), not_allowed("plugin:updater|check", "quick-add")},
      // The analytics sender and unknown windows may call nothing.
      {"analytics-sender", "sync_cached_snapshot", Json::object(), not_allowed("sync_cached_snapshot", "analytics-sender")},
      {"analytics-sender", "analytics_track", {{"name", "x"}, {"params", {}}},
       not_allowed("analytics_track", "analytics-sender")},
      {"analytics-sender", "exit_application", Json::object(), not_allowed("exit_application", "analytics-sender")},
      {"analytics-sender", "plugin:window|show", Json::object(), not_allowed("plugin:window|show", "analytics-sender")},
      {"settings", "sync_cached_snapshot", Json::object(), not_allowed("sync_cached_snapshot", "settings")},
      {"main", "sync_cached_snapshot", Json::object(),
       "command `sync_cached_snapshot` is not allowed from remote content in window `main`", "", false,
       {{"remote", true}}},
      // Framework command sets are refused or not served.
      {"main", "plugin:window|no_such_command", Json::object(), not_allowed("plugin:window|no_such_command", "main")},
      {"main", "plugin:window|is_visible", Json::object(),
       "framework command `plugin:window|is_visible` is not available in this build"},
      {"main", "plugin:window|hide", Json::object(),
       "command `plugin:window|hide` cannot act on window `main`; only `quick-add` can be managed"},
      // Invocation lines the host cannot read.
      {"main", "sync_cached_snapshot", Json::array({1}), "invalid invocation: `args` must be a JSON object"},

      // Argument errors: nothing runs.
      {"main", "sync_purge_archived_tasks", {{"olderThanDays", -1}, {"expectedContext", kContext}},
       "invalid args `olderThanDays` for command `sync_purge_archived_tasks`: invalid value: integer `-1`, expected u32",
       "sync_purge_archived_tasks"},
      {"main", "sync_purge_archived_tasks", {{"olderThanDays", 1.5}, {"expectedContext", kContext}},
       "invalid args `olderThanDays` for command `sync_purge_archived_tasks`: invalid type: floating point `1.5`, "
       "expected u32",
       "sync_purge_archived_tasks"},
      {"main", "sync_purge_archived_tasks", {{"olderThanDays", 4294967296LL}, {"expectedContext", kContext}},
       "invalid args `olderThanDays` for command `sync_purge_archived_tasks`: invalid value: integer `4294967296`, "
       "expected u32",
       "sync_purge_archived_tasks"},
      {"main", "sync_purge_archived_tasks", {{"olderThanDays", "30"}, {"expectedContext", kContext}},
       "invalid args `olderThanDays` for command `sync_purge_archived_tasks`: invalid type: string \"30\", expected u32",
       "sync_purge_archived_tasks"},
      {"main", "sync_purge_archived_tasks", {{"expectedContext", kContext}},
       "command sync_purge_archived_tasks missing required key olderThanDays", "sync_purge_archived_tasks"},
      {"main", "sync_purge_archived_tasks", {{"olderThanDays", nullptr}, {"expectedContext", kContext}},
       "invalid args `olderThanDays` for command `sync_purge_archived_tasks`: invalid type: null, expected u32",
       "sync_purge_archived_tasks"},
      {"main", "sync_purge_archived_tasks", {{"olderThanDays", 7}},
       "command sync_purge_archived_tasks missing required key expectedContext", "sync_purge_archived_tasks"},
      {"main", "sync_purge_archived_tasks", {{"olderThanDays", 7}, {"expectedContext", nullptr}},
       "invalid args `expectedContext` for command `sync_purge_archived_tasks`: ", "sync_purge_archived_tasks", true},
      {"main", "sync_purge_archived_tasks",
       {{"olderThanDays", 7}, {"expectedContext", {{"google_data_sub", "sub-1"}, {"account_generation", -1}}}},
       "invalid args `expectedContext` for command `sync_purge_archived_tasks`: ", "sync_purge_archived_tasks", true},
      {"main", "sync_set_app_setting", {{"value", "dark"}},
       "command sync_set_app_setting missing required key key", "sync_set_app_setting"},
      {"main", "sync_set_app_setting", {{"key", nullptr}, {"value", "dark"}},
       "invalid args `key` for command `sync_set_app_setting`: invalid type: null, expected a string",
       "sync_set_app_setting"},
      {"main", "sync_set_app_setting", {{"key", "pellumoTheme"}, {"value", 1}},
       "invalid args `value` for command `sync_set_app_setting`: invalid type: integer `1`, expected a string",
       "sync_set_app_setting"},
      {"main", "sync_set_app_setting", {{"key", "pellumoTheme"}, {"value", "dark"}, {"expectedContext", "sub-1"}},
       "invalid args `expectedContext` for command `sync_set_app_setting`: ", "sync_set_app_setting", true},
      {"main", "sync_queue_status", {{"summaryOnly", "yes"}},
       "invalid args `summaryOnly` for command `sync_queue_status`: invalid type: string \"yes\", expected a boolean",
       "sync_queue_status"},
      {"main", "sync_delete_task", {{"taskListId", "l1"}, {"expectedContext", kContext}},
       "command sync_delete_task missing required key taskId", "sync_delete_task"},
      {"main", "google_tasks", {{"taskListId", 5}},
       "invalid args `taskListId` for command `google_tasks`: invalid type: integer `5`, expected a string",
       "google_tasks"},
      {"main", "sync_create_task",
       {{"input", {{"task_list_id", "l1"}, {"title", "t"}}},
        {"expectedContext", {{"google_data_sub", "sub-1"}, {"account_generation", 0}, {"extra", 1}}}},
       "invalid args `expectedContext` for command `sync_create_task`: ", "sync_create_task", true},
      {"main", "google_save_client_id", Json::object(), "command google_save_client_id missing required key clientId",
       "google_save_client_id"},
      {"main", "google_save_client_id", {{"clientId", nullptr}},
       "invalid args `clientId` for command `google_save_client_id`: invalid type: null, expected a string",
       "google_save_client_id"},
      {"quick-add", "google_save_client_credentials", {{"clientSecret", "s"}},
       "command google_save_client_credentials missing required key clientId", "google_save_client_credentials"},
      {"main", "google_save_client_credentials",
       {{"clientId", "1-abc.apps.googleusercontent.com"}, {"clientSecret", Json::array()}},
       "invalid args `clientSecret` for command `google_save_client_credentials`: invalid type: sequence, "
       "expected a string",
       "google_save_client_credentials"},
      {"main", "google_save_client_credentials", {{"clientId", "bad"}},
       "command google_save_client_credentials missing required key clientSecret", "google_save_client_credentials"},
      {"main", "sync_delete_task",
       {{"taskListId", "l1"}, {"taskId", "t1"}, {"expectedContext", kContext}, {"analytics", {{"surprise", true}}}},
       "invalid args `analytics` for command `sync_delete_task`: ", "sync_delete_task", true},
      {"main", "sync_create_task", {{"input", {{"task_list_id", "l1"}, {"title", "t"}}}, {"expectedContext", kContext},
       {"analytics", "main"}},
       "invalid args `analytics` for command `sync_create_task`: ", "sync_create_task", true},
  };
  return rows;
}

// Every call is sent before a reply is read, so the host has many open at once and each answer has
// to be found by its id.
TEST(HostProtocol, BadCallsGetOneClearError) {
  HeadlessHost host;
  ASSERT_TRUE(host.ready());
  // The pointers refer to elements of rows, so rows must outlive this vector and must not grow
  // once the first call is sent.
  std::vector<std::pair<Json, const BadCall*>> sent;
  // Kept in a named variable for those pointers; looping directly over bad_calls() would leave
  // them dangling after the loop.
  auto rows = bad_calls();
  for (const BadCall& row : rows) {
    // An unregistered command would answer "not found" and hide the argument error that the row is
    // about.
    if (!row.needs.empty() && !registered(row.needs)) continue;
    sent.emplace_back(host.send_invoke(row.window, row.cmd, row.args, row.extra), &row);
  }
  for (const auto& [id, row] : sent) {
    // Adds the call to any failure below, since the assertions themselves do not say which row
    // they belong to.
    SCOPED_TRACE(row->window + " calls \"" + row->cmd + "\" with " + row->args.dump());
    HostReply r = host.wait_reply(id);
    ASSERT_TRUE(r.received);
    // Prints the value when a call that should be refused succeeds.
    ASSERT_FALSE(r.ok) << r.value.dump();
    // The branches need no braces, because the googletest macros are written to be safe in an
    // unbraced if and else.
    if (row->prefix)
      EXPECT_TRUE(r.error.starts_with(row->expected)) << r.error;
    else
      EXPECT_EQ(r.error, row->expected);
  }
  // Waiting for idle before closing gives a surplus reply time to appear among the lines counted
  // below.
  ASSERT_TRUE(host.idle());
  HostExit exit = host.close_stdin_and_wait();
  EXPECT_EQ(exit.status, 0);
  // One reply for each call, no more.
  std::size_t replies = 0;
  // Adds 1 for each reply line, leaving out ready, exit and host lines.
  for (const Json& line : host.lines()) replies += line["type"] == "reply";
  EXPECT_EQ(replies, sent.size());
}

// Permission and registration are separate tables. A name that the first allows and the second
// does not know must get "not found", not "not allowed".
TEST(HostProtocol, PermittedNamesWithoutACommandAreNotFound) {
  std::vector<std::string> unregistered;
  for (const commands::PermissionEntry& e : commands::permission_table()) {
    std::string key(e.key);
    // Framework commands are left out because they are not looked up in the handler tables, so
    // registered() would wrongly list them.
    if (!key.starts_with("plugin:") && !registered(key)) unregistered.push_back(key);
  }
  // GTEST_SKIP leaves the test here, so no host is started when there is no name to try.
  if (unregistered.empty()) GTEST_SKIP() << "every application command is registered";
  HeadlessHost host;
  ASSERT_TRUE(host.ready());
  for (const std::string& name : unregistered) {
    // The call comes from main, so the expected text also relies on main being permitted to use
    // each of these names.
    HostReply r = host.invoke("main", name, Json::object());
    ASSERT_TRUE(r.received);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "command `" + name + "` not found");
  }
}

TEST(HostProtocol, EveryCallGetsExactlyOneReplyUnderItsOwnId) {
  HeadlessHost host;
  ASSERT_TRUE(host.ready());
  // Ids are any JSON value and come back as sent.
  std::vector<Json> ids = {Json("a"), Json({{"k", Json::array({1, 2})}}), Json(-3), Json(2.5), Json(false)};
  // With the five above this makes 45 calls.
  for (int i = 0; i < 40; ++i) ids.push_back(Json("call-" + std::to_string(i)));
  // The position picks both name and window, giving four kinds of call: sync_cached_snapshot and
  // plugin:window|hide from quick-add, the misspelt name and open_product_page from main. The last
  // lacks its page argument. Successes and refusals are thus mixed, and only the reply and its id
  // are checked.
  const char* names[] = {"sync_cached_snapshot", "Sync_cached_snapshot", "plugin:window|hide", "open_product_page"};
  for (std::size_t i = 0; i < ids.size(); ++i) {
    Json line = {{"id", ids[i]}, {"window", i % 2 ? "main" : "quick-add"}, {"cmd", names[i % 4]}};
    // The line is written by hand because send_invoke hands back an id of its own, while this test
    // has to choose the ids.
    host.send_line(to_json_text(line));
  }
  // Replies are awaited in sending order but may arrive in another; wait_reply finds each by id.
  for (const Json& id : ids) {
    HostReply r = host.wait_reply(id);
    ASSERT_TRUE(r.received) << id.dump();
    EXPECT_EQ(r.id, id);
  }
  ASSERT_TRUE(host.idle());
  host.close_stdin_and_wait();
  // A multiset keeps repeats, so a second reply under the same id shows up as a count of 2. A set
  // would hide it. The ids are compared as JSON text, which differs for all 45.
  std::multiset<std::string> seen;
  for (const Json& line : host.lines())
    if (line["type"] == "reply") seen.insert(line["id"].dump());
  // The right total together with one reply per id also rules out replies under ids that were not
  // sent.
  EXPECT_EQ(seen.size(), ids.size());
  for (const Json& id : ids) EXPECT_EQ(seen.count(id.dump()), 1u) << id.dump();
}

TEST(HostProtocol, HostRequestsAndUnreadableLines) {
  HeadlessHost host;
  ASSERT_TRUE(host.ready());
  HostAnswer idle = host.host("idle");
  ASSERT_TRUE(idle.received);
  // error is optional, so this checks that none was given, not that it is empty.
  EXPECT_FALSE(idle.error);
  EXPECT_TRUE(idle.value.is_null());

  HostAnswer unknown = host.host("no_such_request");
  ASSERT_TRUE(unknown.received);
  EXPECT_EQ(unknown.error, "unknown host request `no_such_request`");

  // A line the host cannot read is answered on a host line and loses nothing after it.
  host.send_line("this is not json");
  // Valid JSON, but not an object, so there is no id to answer under.
  host.send_line("[1,2]");
  // Naming both cmd and host is refused, but the id can be read, so the error comes back under
  // "both" and not under null.
  host.send_line(R"({"id":"both","cmd":"sync_cached_snapshot","host":"idle"})");
  // An empty line gets no answer, which the count at the end confirms.
  host.send_line("");
  HostAnswer both = host.wait_host(Json("both"));
  ASSERT_TRUE(both.received);
  EXPECT_TRUE(both.error.has_value());
  // An ordinary call after the bad lines shows that the host is still reading. This one is refused
  // with a fixed text, so the reply is easy to recognise.
  HostReply r = host.invoke("main", "plugin:window|is_visible");
  ASSERT_TRUE(r.received);
  EXPECT_EQ(r.error, "framework command `plugin:window|is_visible` is not available in this build");

  HostExit exit = host.close_stdin_and_wait();
  // Unreadable input does not change the exit status.
  EXPECT_EQ(exit.status, 0);
  EXPECT_TRUE(exit.exit_line_last);
  // Two lines qualify: the text that is not JSON and the array. The "both" answer has its own id,
  // and an answer to the empty line would raise this to 3.
  std::size_t refused_lines = 0;
  for (const Json& line : host.lines())
    if (line["type"] == "host" && line["id"].is_null() && line.contains("error")) ++refused_lines;
  EXPECT_EQ(refused_lines, 2u);
}

TEST(HostProtocol, BadFlagsEndTheHostBeforeReady) {
  // In order: an unknown flag, a flag without its value, an empty value, a flag given twice, and
  // an argument that is no flag.
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},
      {"--google-base"},
      {"--site-base", ""},
      {"--browser", "true", "--browser", "false"},
      {"positional"},
  };
  for (const auto& flags : cases) {
    // The brackets keep an empty argument visible: the third case is shown as [--site-base] [].
    std::string shown;
    for (const auto& f : flags) shown += "[" + f + "] ";
    SCOPED_TRACE(shown);
    // No ready line will come, so the constructor must not wait for one.
    HeadlessHost host(flags, HeadlessHost::Options{.wait_ready = false});
    HostExit exit = host.close_stdin_and_wait();
    EXPECT_EQ(exit.status, 2);
    // The exit line is written even on this path, with the same code 2 as the process status.
    EXPECT_EQ(exit.exit_line, 2);
    EXPECT_FALSE(host.ready());
    // The usage text goes to stderr, which leaves stdout to the protocol.
    EXPECT_NE(host.stderr_text().find("usage: ardun-headless"), std::string::npos) << host.stderr_text();
  }
}

TEST(HostProtocol, UnresolvableFoldersAndEveryFlagAreAccepted) {
  // Shows both spellings, a flag followed by its value and a flag joined to it by an equals sign.
  // The CA file does not exist and both folder options are off, yet neither stops the host from
  // becoming ready. For --credentials the word memory stands in place of a file path.
  HeadlessHost host({"--google-base", "http://127.0.0.1:9/base/", "--site-base=http://127.0.0.1:9",
                     "--ca-file", "/nonexistent/ca.pem", "--credentials", "memory", "--browser", "true"},
                    HeadlessHost::Options{.roaming = false, .local = false});
  // Printing stderr shows the usage text if a flag is refused after all.
  ASSERT_TRUE(host.ready()) << host.stderr_text();
  EXPECT_TRUE(host.idle());
  EXPECT_EQ(host.close_stdin_and_wait().status, 0);
}

}  // namespace
}  // namespace ardun::testing
