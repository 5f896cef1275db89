#include "core/diagnostic_log.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/text.hpp"
#include "platform/headless/headless_platform.hpp"
#include "core/app.hpp"
#include "shell/commands/command_table.hpp"
#include "support/test_paths.hpp"
#include "shell/commands/diagnostic_commands.hpp"

using namespace ardun;
namespace fs = std::filesystem;
using platform::headless::Folders;
using platform::headless::RecordingEvents;
using platform::headless::RecordingOpener;
using platform::headless::TestClock;

namespace {

constexpr std::uint64_t kT0 = 1700000000;
constexpr std::uint64_t kDay = 86400;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& p, const std::string& content) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
}

std::size_t split_count(const std::string& text) {
  std::size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

std::string line_at(std::uint64_t ts, const std::string& event = "e") {
  return "{\"details\":null,\"event\":\"" + event + "\",\"timestamp\":\"" + std::to_string(ts) + "\"}";
}

class DiagnosticLogTest : public ::testing::Test {
 protected:
  DiagnosticLogTest() : folders_(tmp_.path() / "roaming" / "deep", tmp_.path() / "local") { make_app(); }

  void make_app(platform::KnownFolders* folders = nullptr) {
    app_.reset();
    app_ = std::make_unique<App>(platform::Platform{folders ? folders : &folders_, &clock_, &opener_, &events_},
                                 AppConfig{});
    set_now(kT0);
  }

  void set_now(std::int64_t seconds) {
    clock_.set_system_now(std::chrono::system_clock::time_point(std::chrono::seconds(seconds)));
  }

  fs::path data_folder() const { return tmp_.path() / "roaming" / "deep" / kAppIdentifier; }
  fs::path log_path() const { return data_folder() / kDiagnosticLogFileName; }
  fs::path old_log_path() const { return data_folder() / kDiagnosticOldLogFileName; }
  std::string log() const { return read_file(log_path()); }

  void write(const std::string& event, Json details = nullptr) {
    write_diagnostic_event(*app_, event, std::move(details));
    app_->runtime().wait_idle();  // any prune it scheduled has finished
  }

  commands::Answer call(const std::string& name, Json args) {
    auto handler = commands::find_command_handler(name);
    if (!handler) return Error{"not registered: " + name};
    std::promise<commands::Answer> answered;
    auto future = answered.get_future();
    commands::Call c;
    c.app = app_.get();
    c.inv = commands::Invocation{name, std::move(args), "main", true};
    c.reply = [&answered](commands::Answer a) { answered.set_value(std::move(a)); };
    handler(std::move(c));
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return Error{"no answer"};
    auto a = future.get();
    app_->runtime().wait_idle();
    return a;
  }

  ardun::testing::TempDir tmp_;
  Folders folders_;
  TestClock clock_;
  RecordingOpener opener_;
  RecordingEvents events_;
  std::unique_ptr<App> app_;
};

}  // namespace

TEST_F(DiagnosticLogTest, RecordLineHasDetailsEventTimestampInOrderAndOneLf) {
  write("sync_started");
  write("sync_batch_started", Json{{"batch_max_sequence", 42}});
  write("ordering", Json::parse(R"({"b":1,"A":{"z":[1,"x"],"Y":true},"ü":"naïve"})"));
  set_now(-5);
  write("before_epoch");
  EXPECT_EQ(log(),
            "{\"details\":null,\"event\":\"sync_started\",\"timestamp\":\"1700000000\"}\n"
            "{\"details\":{\"batch_max_sequence\":42},\"event\":\"sync_batch_started\",\"timestamp\":\"1700000000\"}\n"
            "{\"details\":{\"A\":{\"Y\":true,\"z\":[1,\"x\"]},\"b\":1,\"ü\":\"naïve\"},\"event\":\"ordering\","
            "\"timestamp\":\"1700000000\"}\n"
            "{\"details\":null,\"event\":\"before_epoch\",\"timestamp\":\"0\"}\n");
}

// The log stays open between records, so each case checks the next record follows the name.
TEST_F(DiagnosticLogTest, RecordsFollowTheLogNameWhenItIsRemovedReplacedOrRenamed) {
  const std::string first = line_at(kT0, "first") + "\n";
  write("first");
  ASSERT_EQ(log(), first);

  fs::remove(log_path());  // removed: made again
  write("after_remove");
  EXPECT_EQ(log(), line_at(kT0, "after_remove") + "\n");

  const fs::path moved = data_folder() / "moved.jsonl";
  fs::rename(log_path(), moved);  // renamed away: the moved file gets nothing more
  write("after_rename");
  EXPECT_EQ(read_file(moved), line_at(kT0, "after_remove") + "\n");
  EXPECT_EQ(log(), line_at(kT0, "after_rename") + "\n");

  write_file(moved, "other\n");  // another file renamed over it
  fs::rename(moved, log_path());
  write("after_replace");
  EXPECT_EQ(log(), "other\n" + line_at(kT0, "after_replace") + "\n");

  fs::remove_all(data_folder());  // the whole folder gone: made again
  write("after_folder");
  EXPECT_EQ(log(), line_at(kT0, "after_folder") + "\n");
}

TEST(DiagnosticSanitiser, DropsSensitiveKeysReducesErrorsKeepsTheRest) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {R"({"notes":"x","task_title":"t","Authorization":"Bearer a","REFRESH_TOKEN":"r","status":"ok"})",
       R"({"status":"ok"})"},
      {R"({"description":1,"Email":"a@b","client_secret":"s","credentials":{},"queue_id":7,"error_code":"x"})",
       R"({"error_code":"x","queue_id":7})"},
      {R"({"outer":{"access_token":"a","keep":1},"list":[{"Notes":"n","id":"1"},"plain",[{"title":"t"}]]})",
       R"({"list":[{"id":"1"},"plain",[{}]],"outer":{"keep":1}})"},
      {R"({"error":"http 401","Error":"request timed out","ERROR":"disk full"})",
       R"({"ERROR":"storage","Error":"timeout","error":"unauthorized"})"},
      {R"({"error":42})", R"({"error":"unknown"})"},
      {R"({"error":{"token":"a","message":"401"}})", R"({"error":"unknown"})"},
      {R"({"error":null})", R"({"error":"unknown"})"},
      {R"({"error":""})", R"({"error":"unknown"})"},
      {R"({"errors":{"token":"a","message":"401"},"last_error":"http 401"})",
       R"({"errors":{"message":"401"},"last_error":"http 401"})"},
      {R"([{"email":"a"},{"x":null}])", R"([{},{"x":null}])"},
      {R"("plain")", R"("plain")"},
      {R"(null)", R"(null)"},
      {R"(-1.5)", R"(-1.5)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_json_text(sanitize_diagnostic_value(Json::parse(c.input))), c.expected) << c.input;
  }
  EXPECT_FALSE(sanitize_diagnostic_member("User_Email", "a@b").has_value());
  auto kept = sanitize_diagnostic_member("Queue_ID", 3);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->first, "Queue_ID");  // the key keeps its case
  EXPECT_EQ(kept->second, Json(3));
}

TEST(DiagnosticSanitiser, BoundsLongStringsByCharactersAfterTestingBytes) {
  const std::string ellipsis = "\xE2\x80\xA6";
  std::string euro;  // three bytes each
  for (int i = 0; i < 700; ++i) euro += "\xE2\x82\xAC";
  std::string e_acute_2500;  // two bytes each, 5000 bytes
  for (int i = 0; i < 2500; ++i) e_acute_2500 += "\xC3\xA9";
  std::string e_acute_2000;
  for (int i = 0; i < 2000; ++i) e_acute_2000 += "\xC3\xA9";
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {std::string(2001, 'a'), std::string(2000, 'a') + ellipsis},
      {std::string(2000, 'a'), std::string(2000, 'a')},
      {euro, euro + ellipsis},  // 2100 bytes but only 700 characters
      {e_acute_2500, e_acute_2000 + ellipsis},
      {std::string(1999, 'a') + "\xE2\x82\xAC", std::string(1999, 'a') + "\xE2\x82\xAC" + ellipsis},
      {std::string(2000, 'a') + "\xE2\x82\xAC", std::string(2000, 'a') + ellipsis},
  };
  for (const Case& c : cases) {
    Json out = sanitize_diagnostic_value(Json(c.input));
    ASSERT_TRUE(out.is_string());
    EXPECT_EQ(out.get<std::string>(), c.expected) << c.input.size() << " bytes";
    EXPECT_TRUE(is_valid_utf8(out.get<std::string>()));
  }
  EXPECT_EQ(sanitize_diagnostic_value(Json(std::string(2001, 'a'))).get<std::string>().size(), 2003u);

  Json many = Json::array();
  for (int i = 0; i < 5000; ++i) many.push_back(std::string(2001, 'b'));
  Json out = sanitize_diagnostic_value(Json{{"items", many}});
  ASSERT_EQ(out["items"].size(), 5000u);
  for (const Json& s : out["items"]) ASSERT_EQ(s.get<std::string>(), std::string(2000, 'b') + ellipsis);
}

// The line is written straight as text: it must be the bytes of the sanitised record.
TEST(DiagnosticSanitiser, RecordLineIsTheSanitisedRecordAsText) {
  std::string long_text;
  for (int i = 0; i < 2100; ++i) long_text += i % 3 ? "a" : "\xE2\x82\xAC";
  const Json details[] = {
      nullptr,
      Json::parse(R"({"b":1,"A":{"z":[1,"x"],"Y":true},"\u00fc":"na\u00efve","Token_id":"t","error":"http 401"})"),
      Json::parse(R"([{"email":"a"},{"x":null},[],{},-7,18446744073709551615,-1.5,1e300,0.1,false])"),
      Json{{"bad", std::string("a\xFF\xC3(b")}, {"ctl", std::string("q\"\\\n\t\x01\x7F")}},
      Json{{"long", long_text}, {"list", Json::array({long_text, std::string(2001, 'z')})}},
      Json{{"Error", 42}, {"ERROR", "disk full"}, {"errors", {{"secret", 1}, {"n", 2}}}},
      Json("plain"),
      Json(std::int64_t{-9007199254740993}),
  };
  for (const Json& d : details) {
    Json record = Json::object();
    record["details"] = sanitize_diagnostic_value(d);
    record["event"] = "some_event";
    record["timestamp"] = "1700000000";
    EXPECT_EQ(diagnostic_record_line("some_event", d, 1700000000), to_json_text(record) + "\n") << d.dump();
  }
}

TEST(DiagnosticRecordTimestamp, ReadsDigitsPlusSignAndNonNegativeIntegers) {
  struct Case {
    const char* line;
    std::optional<std::uint64_t> expected;
  };
  const Case cases[] = {
      {R"({"timestamp":"1700000000"})", 1700000000},
      {R"(  {"details":null,"event":"e","timestamp":"12"}  )", 12},
      {R"({"timestamp":1700000000})", 1700000000},
      {R"({"timestamp":"+42"})", 42},
      {R"({"timestamp":"18446744073709551615"})", UINT64_MAX},
      {R"({"timestamp":"18446744073709551616"})", std::nullopt},
      {R"({"timestamp":"+"})", std::nullopt},
      {R"({"timestamp":"++1"})", std::nullopt},
      {R"({"timestamp":"-1"})", std::nullopt},
      {R"({"timestamp":""})", std::nullopt},
      {R"({"timestamp":"1e5"})", std::nullopt},
      {R"({"timestamp":" 12"})", std::nullopt},
      {R"({"timestamp":1.5})", std::nullopt},
      {R"({"timestamp":1e5})", std::nullopt},
      {R"({"timestamp":-3})", std::nullopt},
      {R"({"timestamp":true})", std::nullopt},
      {R"({"timestamp":null})", std::nullopt},
      {R"({"time":"12"})", std::nullopt},
      {R"(["12"])", std::nullopt},
      {R"({"timestamp":"12"} x)", std::nullopt},
      {R"({"timestamp":"12")", std::nullopt},
      {R"({"timestamp":"1","timestamp":"999999"})", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(diagnostic_record_timestamp(c.line), c.expected) << c.line;
}

TEST(DiagnosticEventName, AcceptsAsciiWordsOfOneToEightyBytes) {
  EXPECT_TRUE(is_valid_diagnostic_event_name(std::string(80, 'a')));
  EXPECT_TRUE(is_valid_diagnostic_event_name("a"));
  EXPECT_TRUE(is_valid_diagnostic_event_name("Front-end_Event_09"));
  for (std::string bad : {std::string(81, 'a'), std::string(), std::string("has space"), std::string("dot.name"),
                          std::string("na\xC3\xAFve"), std::string("tab\t"), std::string("slash/x")})
    EXPECT_FALSE(is_valid_diagnostic_event_name(bad)) << bad;
}

TEST_F(DiagnosticLogTest, PruneIsScheduledByTheFirstWriteThenAtMostEvery300Seconds) {
  auto& state = diagnostic_log_state(*app_);
  fs::create_directories(data_folder());
  write_file(old_log_path(), "old");
  write("first");  // a fresh log still schedules the first prune
  EXPECT_FALSE(fs::exists(old_log_path()));
  EXPECT_EQ(state.prune_clock.load(), kT0);

  write_file(old_log_path(), "old");
  set_now(kT0 + 299);
  write("second");
  EXPECT_TRUE(fs::exists(old_log_path()));
  EXPECT_EQ(state.prune_clock.load(), kT0);

  set_now(kT0 + 300);
  write("third");
  EXPECT_FALSE(fs::exists(old_log_path()));
  EXPECT_EQ(state.prune_clock.load(), kT0 + 300);

  // A clock that went back never schedules, and every record was kept.
  write_file(old_log_path(), "old");
  set_now(kT0 - 1000);
  write("earlier");
  EXPECT_TRUE(fs::exists(old_log_path()));
  EXPECT_EQ(split_count(log()), 4u);
}

TEST_F(DiagnosticLogTest, PruneLeavesALogWhoseFirstRecordIsYoungerThanThreeDays) {
  fs::create_directories(data_folder());
  const std::uint64_t now = kT0;
  const std::string content =
      line_at(now - 2 * kDay) + "\n" + line_at(now - 5 * kDay) + "\r\n" + "garbage\n\n" + line_at(now);
  write_file(log_path(), content);
  prune_diagnostic_log(diagnostic_log_state(*app_), data_folder(), now);
  EXPECT_EQ(log(), content);
}

TEST_F(DiagnosticLogTest, PruneRewritesAnOldLogWithOnlyTheLastThreeDays) {
  fs::create_directories(data_folder());
  const std::uint64_t now = kT0;
  const std::uint64_t cutoff = now - 3 * kDay;
  write_file(log_path(), line_at(now - 4 * kDay, "old") + "\r\n" + line_at(cutoff, "edge") + "\r\n" + "garbage\n" +
                             "\n" + line_at(cutoff - 1, "older") + "\n" + "{\"timestamp\":" +
                             std::to_string(now - kDay) + "}\n" + "  " + line_at(now, "last"));
  write_file(old_log_path(), "x");
  prune_diagnostic_log(diagnostic_log_state(*app_), data_folder(), now);
  EXPECT_EQ(log(), line_at(cutoff, "edge") + "\n" + "{\"timestamp\":" + std::to_string(now - kDay) + "}\n" + "  " +
                       line_at(now, "last") + "\n");
  EXPECT_FALSE(fs::exists(old_log_path()));
  EXPECT_FALSE(fs::exists(data_folder() / "pellumo-diagnostic.jsonl.prune"));

  // A rewrite that cannot be written leaves the old log whole, not truncated.
  const std::string stale = line_at(now - 4 * kDay, "old") + "\n" + line_at(now, "new") + "\n";
  write_file(log_path(), stale);
  fs::create_directories(data_folder() / "pellumo-diagnostic.jsonl.prune");
  prune_diagnostic_log(diagnostic_log_state(*app_), data_folder(), now);
  EXPECT_EQ(log(), stale);
  fs::remove(data_folder() / "pellumo-diagnostic.jsonl.prune");

  // Nothing left to keep: an empty file.
  write_file(log_path(), line_at(now - 4 * kDay) + "\n");
  prune_diagnostic_log(diagnostic_log_state(*app_), data_folder(), now);
  EXPECT_TRUE(fs::exists(log_path()));
  EXPECT_EQ(log(), "");
}

TEST_F(DiagnosticLogTest, PruneOfAnUnreadableFirstLineOrInvalidUtf8) {
  fs::create_directories(data_folder());
  // An unreadable first line triggers the rewrite.
  write_file(log_path(), "partial{\"det\n" + line_at(kT0) + "\n");
  prune_diagnostic_log(diagnostic_log_state(*app_), data_folder(), kT0);
  EXPECT_EQ(log(), line_at(kT0) + "\n");
  // Invalid UTF-8 anywhere: nothing is rewritten, the old file still goes.
  const std::string bad = line_at(kT0 - 4 * kDay) + "\n\xFF\xFE\n";
  write_file(log_path(), bad);
  write_file(old_log_path(), "x");
  prune_diagnostic_log(diagnostic_log_state(*app_), data_folder(), kT0);
  EXPECT_EQ(log(), bad);
  EXPECT_FALSE(fs::exists(old_log_path()));
}

TEST_F(DiagnosticLogTest, PruneDeletesTheOldFileEvenWithoutALog) {
  fs::create_directories(data_folder());
  write_file(old_log_path(), "x");
  prune_diagnostic_log(diagnostic_log_state(*app_), data_folder(), kT0);
  EXPECT_FALSE(fs::exists(old_log_path()));
  EXPECT_FALSE(fs::exists(log_path()));
}

TEST_F(DiagnosticLogTest, BusyOrPoisonedLockDropsEventsAndResetsThePruneClock) {
  auto& state = diagnostic_log_state(*app_);
  write("before");
  ASSERT_EQ(state.prune_clock.load(), kT0);
  fs::create_directories(data_folder());
  write_file(old_log_path(), "x");
  {
    auto held = state.lock.try_lock();
    ASSERT_TRUE(held && held->ok());
    EXPECT_EQ(call("sync_record_diagnostic_event", Json{{"event", "while_busy"}, {"details", nullptr}})->dump(),
              "null");
    prune_diagnostic_log(state, data_folder(), kT0 + 1000);
    EXPECT_EQ(state.prune_clock.load(), 0u);  // the next write schedules it again
    EXPECT_TRUE(fs::exists(old_log_path()));
  }
  write("after");
  EXPECT_FALSE(fs::exists(old_log_path()));
  EXPECT_EQ(log(), line_at(kT0, "before") + "\n" + line_at(kT0, "after") + "\n");

  try {
    auto held = state.lock.lock();
    throw std::runtime_error("fails inside the log lock");
  } catch (const std::runtime_error&) {
  }
  write("poisoned");
  set_now(kT0 + 10000);
  write("poisoned_later");
  prune_diagnostic_log(state, data_folder(), kT0 + 10000);
  EXPECT_EQ(state.prune_clock.load(), 0u);
  EXPECT_EQ(log(), line_at(kT0, "before") + "\n" + line_at(kT0, "after") + "\n");
}

TEST_F(DiagnosticLogTest, ConcurrentWritersNeverInterleaveLines) {
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i)
        write_diagnostic_event(*app_, "w" + std::to_string(t), Json{{"i", i}, {"pad", std::string(500, 'p')}});
    });
  for (auto& w : writers) w.join();
  app_->runtime().wait_idle();
  std::string content = log();
  ASSERT_FALSE(content.empty());
  ASSERT_EQ(content.back(), '\n');
  std::size_t start = 0, lines = 0;
  while (start < content.size()) {
    std::size_t lf = content.find('\n', start);
    auto parsed = Json::parse(content.substr(start, lf - start), nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << content.substr(start, lf - start);
    ASSERT_EQ(parsed["timestamp"], std::to_string(kT0));
    ++lines;
    start = lf + 1;
  }
  EXPECT_GE(lines, 1u);
  EXPECT_LE(lines, 400u);
}

TEST_F(DiagnosticLogTest, UnusableFolderOrLogNeverFailsTheCaller) {
  // The data folder cannot be resolved.
  Folders none(std::nullopt, std::nullopt);
  make_app(&none);
  write_diagnostic_event(*app_, "dropped", Json{{"a", 1}});
  EXPECT_EQ(call("sync_record_diagnostic_event", Json{{"event", "x"}, {"details", 1}})->dump(), "null");
  EXPECT_EQ(diagnostic_log_state(*app_).prune_clock.load(), 0u);
  EXPECT_EQ(call("sync_open_diagnostic_log_folder", Json::object()).error(), "unknown path");

  // The data folder's place is taken by a file: it cannot be created, and no prune.
  make_app();
  fs::create_directories(data_folder().parent_path());
  write_file(data_folder(), "not a folder");
  write("dropped");
  EXPECT_EQ(diagnostic_log_state(*app_).prune_clock.load(), 0u);
  auto opened = call("sync_open_diagnostic_log_folder", Json::object());
  EXPECT_FALSE(opened.ok());
  EXPECT_TRUE(opener_.opened().empty());
  fs::remove(data_folder());

  // The log's place is taken by a folder: the record is lost, the prune clock still moves.
  make_app();
  fs::create_directories(log_path());
  write("lost");
  EXPECT_TRUE(fs::is_directory(log_path()));
  EXPECT_EQ(diagnostic_log_state(*app_).prune_clock.load(), kT0);
}

TEST_F(DiagnosticLogTest, RecordCommandChecksArgumentsInOrderThenTheName) {
  const std::string cmd = "sync_record_diagnostic_event";
  struct Case {
    Json args;
    std::string error;
  };
  const Case cases[] = {
      {Json::object(), "command sync_record_diagnostic_event missing required key event"},
      {Json{{"details", 1}}, "command sync_record_diagnostic_event missing required key event"},
      {Json{{"event", 5}},
       "invalid args `event` for command `sync_record_diagnostic_event`: invalid type: integer `5`, expected a string"},
      {Json{{"event", "bad name"}}, "command sync_record_diagnostic_event missing required key details"},
      {Json{{"event", "bad name"}, {"details", nullptr}}, "Invalid diagnostic event name"},
      {Json{{"event", ""}, {"details", nullptr}}, "Invalid diagnostic event name"},
      {Json{{"event", std::string(81, 'x')}, {"details", nullptr}}, "Invalid diagnostic event name"},
  };
  for (const Case& c : cases) {
    auto a = call(cmd, c.args);
    ASSERT_FALSE(a.ok()) << c.args.dump();
    EXPECT_EQ(a.error(), c.error) << c.args.dump();
  }
  EXPECT_FALSE(fs::exists(log_path()));

  auto a = call(cmd, Json{{"event", "front_end-1"}, {"details", {{"task_title", "secret"}, {"error", "403"}}}});
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_TRUE(a->is_null());
  a = call(cmd, Json{{"event", std::string(80, 'x')}, {"details", nullptr}});
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(log(), "{\"details\":{\"error\":\"permission\"},\"event\":\"front_end-1\",\"timestamp\":\"1700000000\"}\n" +
                       line_at(kT0, std::string(80, 'x')) + "\n");
}

TEST_F(DiagnosticLogTest, OpenFolderCommandCreatesNotesAndOpensTheFolder) {
  ASSERT_FALSE(fs::exists(data_folder()));
  auto a = call("sync_open_diagnostic_log_folder", Json::object());
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(a->get<std::string>(), data_folder().string());
  EXPECT_TRUE(fs::is_directory(data_folder()));
  EXPECT_EQ(opener_.opened(), std::vector<std::string>{data_folder().string()});
  EXPECT_EQ(log(), line_at(kT0, "diagnostic_log_folder_opened") + "\n");

  // A failing opener answers its text; the event stays written.
  opener_.fail_next("no file manager");
  a = call("sync_open_diagnostic_log_folder", Json::object());
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error(), "no file manager");
  EXPECT_EQ(log(), line_at(kT0, "diagnostic_log_folder_opened") + "\n" + line_at(kT0, "diagnostic_log_folder_opened") +
                       "\n");
}

TEST_F(DiagnosticLogTest, OpenFolderAnswersPathBytesThatAreNotUtf8AsReplacementCharacters) {
  Folders odd(tmp_.path() / "r\xFFx", std::nullopt);
  make_app(&odd);
  auto a = call("sync_open_diagnostic_log_folder", Json::object());
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(a->get<std::string>(), (tmp_.path() / "r\xEF\xBF\xBDx" / kAppIdentifier).string());
  EXPECT_TRUE(fs::exists(tmp_.path() / "r\xFFx" / kAppIdentifier / kDiagnosticLogFileName));
}
