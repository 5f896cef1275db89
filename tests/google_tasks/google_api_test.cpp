/*
 * Runs the Google request code against a scripted fake server: the encoding of ids, the shape of a
 * request, and listings read page by page. A test scripts replies for the lists path, calls run()
 * on the fixture, and compares the records or the error text with the requests that the server
 * saw. Replies are given in the order they were scripted and the last one repeats, so the request
 * count shows where a listing stopped.
 */
#include "google_tasks/google_api.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/sync_errors.hpp"
#include "google_tasks/account_state.hpp"
#include "google_tasks/task_records.hpp"
#include "google_tasks/tasks_api_fixture.hpp"

using namespace ardun;
using namespace std::chrono_literals;
using ardun::testing::FakeReply;
using ardun::testing::TasksApiFixture;

namespace {

// Opens the error texts compared below, so that a message tells which action failed.
constexpr std::string_view kOp = "获取 Google 任务列表失败";
const std::string kListsPath = "/tasks/v1/users/@me/lists";

struct ListingFixture : TasksApiFixture {
  // Opens a session and reads the pages into records. If no session can be opened, its error is
  // returned as it is and the listing is not started.
  Result<std::vector<TaskListRecord>> run() {
    auto session = open_google_session(app, state);
    if (!session.ok()) return std::move(session).take_error();
    GoogleListing listing{kOp, app.config().google.tasks_base + "/users/@me/lists", {{"maxResults", "1000"}}};
    return read_google_pages(*session, listing, task_lists_response_record(), map_google_task_list_item);
  }
  // Method and target of the requests in the order they arrived, query included, so that a test
  // can compare the whole paging sequence at once.
  std::vector<std::string> targets() {
    std::vector<std::string> out;
    for (const auto& r : google.requests()) out.push_back(r.method + " " + r.target);
    return out;
  }
};

}  // namespace

// Ids are encoded as form data: a space becomes "+", "~" is escaped and "*" is kept. Dots are kept
// too, so an id of "." or ".." would be read as a path step and lead to another address; these two
// are refused. "..." and ".a" have no such meaning and pass.
TEST(GooglePathId, EncodesBytesAndRefusesDotSegments) {
  struct Case {
    std::string id;
    std::string encoded;  // empty with `refused`
    bool refused = false;
  } cases[] = {
      {"a b/c", "a+b%2Fc"},
      {"x~y", "x%7Ey"},
      {"Az09*-._", "Az09*-._"},
      {"p+q?r#s%", "p%2Bq%3Fr%23s%25"},
      {"\xC3\xA9", "%C3%A9"},
      {"", ""},
      {"...", "..."},
      {".a", ".a"},
      {".", "", true},
      {"..", "", true},
  };
  for (const auto& c : cases) {
    auto r = google_path_id(kOp, c.id);
    if (c.refused) {
      ASSERT_FALSE(r.ok()) << c.id;
      EXPECT_EQ(r.error(), std::string(kOp) + "：无效的 ID \"" + c.id + "\"，不能是 \".\" 或 \"..\"");
    } else {
      ASSERT_TRUE(r.ok()) << c.id;
      EXPECT_EQ(*r, c.encoded) << c.id;
    }
  }
}

// Query names and values are both encoded, and a null in the body is sent as null, not left out.
// The content type goes with a body only, which is why the bare request has just the authorization
// header.
TEST(GoogleRequestPattern, BuildsBearerQueryAndCompactBody) {
  auto req = google_api_request("PATCH", "https://h/x", "tok", {{"a b", "c&d"}, {"e", "f"}},
                                Json{{"title", "t"}, {"completed", nullptr}, {"due", "d"}});
  EXPECT_EQ(req.method, "PATCH");
  EXPECT_EQ(req.url, "https://h/x?a+b=c%26d&e=f");
  ASSERT_TRUE(req.body);
  EXPECT_EQ(*req.body, R"({"completed":null,"due":"d","title":"t"})");
  std::vector<std::pair<std::string, std::string>> want = {{"authorization", "Bearer tok"},
                                                           {"content-type", "application/json"}};
  EXPECT_EQ(req.headers, want);

  auto bare = google_api_request("GET", "https://h/x", "tok", {});
  EXPECT_EQ(bare.url, "https://h/x");
  EXPECT_FALSE(bare.body);
  EXPECT_EQ(bare.headers.size(), 1u);
}

TEST(GoogleRequestPattern, OnePageWithoutTokenIsOneRequest) {
  ListingFixture f;
  f.google.script("GET", kListsPath, FakeReply::json(200, R"({"items":[{"id":"L1","title":"A"}]})"));
  auto r = f.run();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, (std::vector<TaskListRecord>{{"L1", "A"}}));
  EXPECT_EQ(f.targets(), std::vector<std::string>{"GET " + kListsPath + "?maxResults=1000"});
  auto req = f.google.requests().front();
  EXPECT_EQ(req.header("authorization"), "Bearer fake-tasks-token");
  EXPECT_FALSE(req.has_header("content-type"));
  EXPECT_TRUE(req.body.empty());
}

// A page without items, or with null items, does not end the listing; only a missing or null token
// does. The token is encoded again for the query, so "t 1+" is sent as "t+1%2B", and maxResults is
// repeated with it. Unknown fields such as kind and etag are ignored.
TEST(GoogleRequestPattern, FollowsPageTokensInOrderAcrossPagesWithoutItems) {
  ListingFixture f;
  f.google.script("GET", kListsPath, FakeReply::json(200, R"({"items":[{"id":"L1","title":"A"}],"nextPageToken":"t 1+"})"));
  f.google.script("GET", kListsPath, FakeReply::json(200, R"({"nextPageToken":"t2","kind":"x"})"));
  f.google.script("GET", kListsPath, FakeReply::json(200, R"({"items":null,"nextPageToken":"t3"})"));
  f.google.script("GET", kListsPath,
                  FakeReply::json(200, R"({"items":[{"id":"L2","title":"B","etag":{"deep":[1]}}],"nextPageToken":null})"));
  auto r = f.run();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, (std::vector<TaskListRecord>{{"L1", "A"}, {"L2", "B"}}));
  const std::string base = "GET " + kListsPath + "?maxResults=1000";
  EXPECT_EQ(f.targets(), (std::vector<std::string>{base, base + "&pageToken=t+1%2B", base + "&pageToken=t2",
                                                   base + "&pageToken=t3"}));
}

// The item of the first page is not handed out as a partial result, since a caller could take the
// missing lists for deleted ones. Two requests also show that the failed page is not tried again.
TEST(GoogleRequestPattern, AFailedLaterPageFailsTheWholeListing) {
  ListingFixture f;
  f.google.script("GET", kListsPath, FakeReply::json(200, R"({"items":[{"id":"L1","title":"A"}],"nextPageToken":"n"})"));
  f.google.script("GET", kListsPath, ardun::testing::google_error_reply(500));
  auto r = f.run();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), std::string(kOp) + "：HTTP 500 Internal Server Error，" + ardun::testing::google_error_body(500));
  EXPECT_EQ(f.google.request_count(), 2u);
}

// The status is judged before the body is parsed, so an empty 404 is an HTTP error and an empty
// 200 a parse error. Columns count from 1: in the case without a title, column 21 is the brace
// that closes the item, where the field is known to be missing.
TEST(GoogleRequestPattern, JudgesStatusThenParsesStrictly) {
  struct Case {
    FakeReply reply;
    std::string error;
  } cases[] = {
      {ardun::testing::google_error_reply(401),
       std::string(kOp) + "：HTTP 401 Unauthorized，" + ardun::testing::google_error_body(401)},
      {FakeReply::json(404, ""), std::string(kOp) + "：HTTP 404 Not Found，"},
      {FakeReply::json(200, ""), std::string(kOp) + "：响应解析失败：EOF while parsing a value at line 1 column 0"},
      {FakeReply::json(200, "{} x"), std::string(kOp) + "：响应解析失败：trailing characters at line 1 column 4"},
      {FakeReply::json(200, R"({"items":[{"id":"L1"}]})"),
       std::string(kOp) + "：响应解析失败：missing field `title` at line 1 column 21"},
      {FakeReply::json(200, R"({"items":{}})"),
       std::string(kOp) + "：响应解析失败：invalid type: map, expected a sequence at line 1 column 10"},
  };
  for (auto& c : cases) {
    // A new fixture for each case keeps the request count at 1 and the scripts apart.
    ListingFixture f;
    f.google.script("GET", kListsPath, c.reply);
    auto r = f.run();
    ASSERT_FALSE(r.ok()) << c.error;
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(f.google.request_count(), 1u);
  }
  // White space around the value is fine.
  ListingFixture f;
  f.google.script("GET", kListsPath, FakeReply::json(200, " \r\n\t{}\n "));
  auto r = f.run();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->empty());
}

TEST(GoogleRequestPattern, BrokenAndSilentRepliesGiveTheirForms) {
  ListingFixture f;
  // The status arrives here but the body breaks off, which is reported as an unreadable response.
  // A connection closed without any reply is reported as a failed connection instead.
  FakeReply cut = FakeReply::json(200, R"({"items":[{"id":"L1","title":"A"}]})");
  cut.split_at = 5;
  cut.cut_body = true;
  f.google.script("GET", kListsPath, cut);
  auto r = f.run();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), std::string(kOp) + "：无法读取 Google 响应：error decoding response body");

  // The last scripted reply would go on answering, so the cut one is removed before the next run.
  f.google.clear_scripts();
  FakeReply silent;
  silent.close_without_reply = true;
  f.google.script("GET", kListsPath, silent);
  r = f.run();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with(std::string(kOp) + "：无法连接 Google 服务：error sending request")) << r.error();
}

TEST(GoogleRequestPattern, WithoutTokenNothingIsSent) {
  ListingFixture f;
  ASSERT_TRUE(invalidate_cached_access_token(f.state).ok());
  // Nothing the token source can refresh with either.
  auto r = f.run();
  ASSERT_FALSE(r.ok());
  // Counts the lists path alone, so a request for a new token would not disturb the check.
  EXPECT_EQ(f.google.requests_to("GET", kListsPath).size(), 0u);
}

TEST(GoogleRequestPattern, WaitsForTheGoogleAccessLock) {
  ListingFixture f;
  f.google.script("GET", kListsPath, FakeReply::json(200, "{}"));
  // The lock is taken before the thread starts, so the run cannot get ahead of it.
  auto held = lock_google_access(f.state);
  ASSERT_TRUE(held.ok());
  std::atomic<bool> done{false};
  std::thread t([&] {
    auto r = f.run();
    EXPECT_TRUE(r.ok());
    done = true;
  });
  // Bounded observation window: nothing may be sent while the lock is held.
  EXPECT_FALSE(f.google.wait_for_requests(1, 300ms));
  EXPECT_FALSE(done);
  // Must come before the join: the thread is waiting for this lock and would never finish.
  held->reset();
  t.join();
  EXPECT_EQ(f.google.request_count(), 1u);
}

// A server or proxy that never stops paging must not hold the Google access lock for
// ever: a token seen before, or a page past the bound, ends the listing as a failed read.
TEST(GoogleRequestPattern, AListingThatNeverEndsFailsAsARead) {
  // The first request carries no token. With "same", the second page names the token that was just
  // used, so two requests are enough to see the repeat; in the second case "t0" comes back on the
  // fourth page.
  struct Case {
    const char* name;
    std::vector<std::string> tokens;  // of the pages in order; the last page repeats
    std::size_t requests;
    std::string_view reason;
  } cases[] = {
      {"the same token again", {"same"}, 2, kRepeatedPageTokenReason},
      {"an earlier token", {"t0", "t1", "t2", "t0"}, 4, kRepeatedPageTokenReason},
      {"a new token on every page", {}, kMaxListingPages, kTooManyPagesReason},
  };
  // Filled here because the number of tokens follows kMaxListingPages. The index relies on this
  // case being the third.
  for (int i = 0; i < static_cast<int>(kMaxListingPages); ++i) cases[2].tokens.push_back("t" + std::to_string(i));
  for (const auto& c : cases) {
    ListingFixture f;
    for (std::size_t n = 0; n < c.tokens.size(); ++n) {
      // The extra pair of braces makes items an array holding one object.
      Json page = {{"items", {{{"id", "L" + std::to_string(n)}, {"title", "x"}}}}, {"nextPageToken", c.tokens[n]}};
      f.google.script("GET", kListsPath, FakeReply::json(200, page.dump()));
    }
    auto r = f.run();
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), std::string(kOp) + "：无法读取 Google 响应：" + std::string(c.reason)) << c.name;
    EXPECT_EQ(f.google.request_count(), c.requests) << c.name;
    // The listing's own stop must not be sorted into one of the more specific kinds of sync error.
    EXPECT_EQ(classify_sync_error(r.error()), kSyncErrorOther) << c.name;
  }
}

// The other side of the bound: exactly kMaxListingPages pages succeed if the last has no token.
// One item per page makes the size and the last id show that no page was lost.
TEST(GoogleRequestPattern, TheLastAllowedPageStillEndsTheListing) {
  ListingFixture f;
  for (std::size_t n = 0; n < kMaxListingPages; ++n) {
    Json page = {{"items", {{{"id", "L" + std::to_string(n)}, {"title", "x"}}}}};
    if (n + 1 < kMaxListingPages) page["nextPageToken"] = "t" + std::to_string(n);
    f.google.script("GET", kListsPath, FakeReply::json(200, page.dump()));
  }
  auto r = f.run();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->size(), kMaxListingPages);
  EXPECT_EQ(r->back().id, "L" + std::to_string(kMaxListingPages - 1));
}
