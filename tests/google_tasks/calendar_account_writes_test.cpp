/*
 * Runs calendar updates and deletions that are tied to an expected account, against a fake Google
 * server, and looks at what reaches the result recorder. A write first compares the expected sub
 * and generation with the live account, then sends its requests, then records the outcome under
 * the caller's epoch, all while google_access_lock is held. A refused account leaves neither
 * request nor record, while a failed write is recorded with a category and its error is returned
 * unchanged. Without an epoch nothing is recorded.
 */
#include "google_tasks/calendar_account_writes.hpp"

#include <gtest/gtest.h>

#include "google_tasks/account_state.hpp"
#include "google_tasks/account_status.hpp"
#include "google_tasks/calendar_api.hpp"
#include "google_tasks/calendar_api_fixture.hpp"
#include "google_tasks/calendar_time.hpp"

using namespace ardun;
using ardun::testing::CalendarApiFixture;
using ardun::testing::FakeReply;
using ardun::testing::google_error_reply;

namespace {

// One call of the recorder. lock_held is sampled inside the call, because the lock is already
// released when the write returns.
struct Recorded {
  std::string epoch;
  Json params;
  bool lock_held = false;
};

struct MutationFixture : CalendarApiFixture {
  std::vector<Recorded> recorded;
  // Captures this, so the fixture must stay where it was built. The lock check is per thread,
  // which works because the recorder is called on the thread that does the write.
  CalendarResultRecorder recorder = [this](App&, const std::string& epoch, Json params) {
    recorded.push_back({epoch, std::move(params), state.google_access_lock.held_by_current_thread()});
  };

  // The base has already signed sub-1 in and cached its token. This adds the one calendar and
  // event that update and remove address.
  MutationFixture() {
    api.add_calendar({{"id", "work"}});
    api.add_event("work", ardun::testing::fake_timed_event("ev1", "Old", "2024-05-01T10:00:00+02:00",
                                                          "2024-05-01T11:00:00+02:00"));
  }

  // Matches a fresh fixture: the generation is 0 until a sign-out raises it.
  static GoogleAccountExpectation current() { return {"sub-1", 0}; }
  // Only the title is set, so the event keeps its day and time.
  static UpdateCalendarEventInput retitle() {
    UpdateCalendarEventInput in;
    in.calendar_id = "work";
    in.event_id = "ev1";
    in.title = "New";
    return in;
  }
  // Drops the returned event and keeps only the outcome, so that updates and deletions can be
  // checked by the same code.
  Status update(const GoogleAccountExpectation& expected, std::optional<std::string> epoch,
                UpdateCalendarEventInput in = retitle()) {
    auto r = update_calendar_event_for_account(app, in, expected, epoch, recorder);
    return r.ok() ? Status() : Status(Error{r.error()});
  }
  Status remove(const GoogleAccountExpectation& expected, std::optional<std::string> epoch) {
    return delete_calendar_event_for_account(app, "work", "ev1", expected, epoch, recorder);
  }
};

Json params(const char* operation, const char* result, const char* error_code) {
  return Json{{"operation", operation}, {"result", result}, {"error_code", error_code}};
}

}  // namespace

TEST(CalendarMutations, AChangedAccountIsRefusedWithoutRequestOrRecord) {
  // The live account is sub-1 at generation 0, so an expected generation of 1 or an expected sub-2
  // alone is enough for refusal.
  struct Case {
    const char* name;
    GoogleAccountExpectation expected;
    bool signed_out = false;
    std::string error = "ACCOUNT_CONTEXT_CHANGED";
  } cases[] = {
      {"older generation", {"sub-1", 1}},
      {"other account", {"sub-2", 0}},
      {"no account", {"sub-1", 0}, true, "GOOGLE_ACCOUNT_NOT_CONNECTED"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MutationFixture f;
    if (c.signed_out) {
      ASSERT_TRUE(sign_out_google_account(f.app, f.state).ok());
    }
    // Sign-out raised the counter, so the expectation takes its live value. The generation then
    // agrees, and the missing account is the only reason left to refuse.
    const auto expected = c.signed_out ? GoogleAccountExpectation{"sub-1", f.state.account_generation.load()}
                                       : c.expected;
    // Both calls run, update first, before the first status is checked.
    for (Status s : {f.update(expected, "E1"), f.remove(expected, "E1")}) {
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error(), c.error);
    }
    // Not even a token request goes out for a refused account.
    EXPECT_EQ(f.google.request_count(), 0u);
    EXPECT_TRUE(f.recorded.empty());
    EXPECT_TRUE(f.api.event("work", "ev1") || c.signed_out);
  }
}

TEST(CalendarMutations, OutcomeRecordedUnderTheCapturedEpochWhileTheLockIsHeld) {
  MutationFixture f;
  // Each call gets its own epoch, so a recorder fed with a stale or shared one would show.
  ASSERT_TRUE(f.update(MutationFixture::current(), "E1").ok());
  ASSERT_TRUE(f.remove(MutationFixture::current(), "E2").ok());
  EXPECT_FALSE(f.api.event("work", "ev1"));
  ASSERT_EQ(f.recorded.size(), 2u);
  EXPECT_EQ(f.recorded[0].epoch, "E1");
  EXPECT_EQ(f.recorded[0].params, params("update", "success", "none"));
  EXPECT_EQ(f.recorded[1].epoch, "E2");
  EXPECT_EQ(f.recorded[1].params, params("delete", "success", "none"));
  for (const auto& r : f.recorded) EXPECT_TRUE(r.lock_held);
  EXPECT_FALSE(f.state.google_access_lock.held_by_current_thread());  // released on return
}

TEST(CalendarMutations, WithoutACapturedEpochNothingIsRecorded) {
  MutationFixture f;
  ASSERT_TRUE(f.update(MutationFixture::current(), std::nullopt).ok());
  UpdateCalendarEventInput bad_day = MutationFixture::retitle();
  // Not a day in the accepted form, so the update fails; a failure without an epoch goes
  // unrecorded just like a success.
  bad_day.date = "tomorrow";
  EXPECT_FALSE(f.update(MutationFixture::current(), std::nullopt, bad_day).ok());
  ASSERT_TRUE(f.remove(MutationFixture::current(), std::nullopt).ok());
  EXPECT_TRUE(f.recorded.empty());
}

TEST(CalendarMutations, FailuresAreRecordedWithTheirCategoryAndAnsweredUnchanged) {
  // The errors are compared by their beginning only, since the server's reply or other details
  // follow.
  struct Case {
    const char* name;
    bool update;
    std::function<void(MutationFixture&)> arrange;
    const char* category;
    std::string error_prefix;
  } cases[] = {
      {"refused day", true, [](MutationFixture&) {}, "unknown", std::string(kEventDateFormatText)},
      {"write unauthorised", true, [](MutationFixture& f) { f.api.fail_next("PUT", google_error_reply(401)); },
       "unauthorized", "更新 Google Calendar 日程失败：HTTP 401 Unauthorized，"},
      {"delete rate limited", false, [](MutationFixture& f) { f.api.fail_next("DELETE", google_error_reply(429)); },
       "rate_limited", "删除 Google Calendar 日程失败：HTTP 429 Too Many Requests，"},
      {"already deleted", false,
       [](MutationFixture& f) { ASSERT_TRUE(delete_google_calendar_event(f.app, f.state, "work", "ev1").ok()); },
       "unknown", "删除 Google Calendar 日程失败：HTTP 410 Gone，"},
      {"token refused", false,
       [](MutationFixture& f) {
         // With a cached token no token request would be made, so it is dropped first. The 400
         // reply with invalid_grant then counts as unauthorized, although its status is not 401.
         ASSERT_TRUE(invalidate_cached_access_token(f.state).ok());
         f.google.script("POST", "/token", FakeReply::json(400, R"({"error":"invalid_grant"})"));
       },
       "unauthorized", "Google authorization expired or was revoked. Please sign in again. Details: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MutationFixture f;
    c.arrange(f);
    UpdateCalendarEventInput in = MutationFixture::retitle();
    // arrange can change only the fixture, not the input, so this case sets its bad day here.
    if (std::string(c.name) == "refused day") in.date = "2024/05/01";
    Status s = c.update ? f.update(MutationFixture::current(), "E1", in) : f.remove(MutationFixture::current(), "E1");
    ASSERT_FALSE(s.ok());
    // Finding the prefix at position 0 means that the text starts with it.
    EXPECT_EQ(s.error().rfind(c.error_prefix, 0), 0u) << s.error();
    ASSERT_EQ(f.recorded.size(), 1u);
    // The refused day and HTTP 410 have no category of their own and both come out as unknown.
    EXPECT_EQ(f.recorded[0].params, params(c.update ? "update" : "delete", "failure", c.category));
    EXPECT_TRUE(f.recorded[0].lock_held);
  }
}

TEST(CalendarMutations, ResultParameters) {
  // The members are written in sorted order, so error_code comes first whatever the order of
  // building.
  EXPECT_EQ(to_json_text(calendar_result_parameters("delete", Status())),
            R"({"error_code":"none","operation":"delete","result":"success"})");
  // Only the status is passed in, so the category has to be found from the error text itself.
  EXPECT_EQ(calendar_result_parameters("update", Status(Error{"无法连接 Google：connection refused"})),
            params("update", "failure", "network"));
}
