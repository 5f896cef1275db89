#pragma once
// The Google Calendar API v3 on a FakeGoogle, as the client uses it: the calendar list and
// each calendar's events in memory, served in small pages (so paging is exercised), the
// events of a window between timeMin and timeMax judged by their instants (offsets and
// the calendar's own zone for all-day dates), GET/PUT/DELETE of one event, and Google's
// error documents on demand. Every request must carry the fake's bearer token; one
// without it is answered 401 like Google would. The FakeGoogle logs every request.
//
//   FakeGoogle google;
//   FakeCalendarApi api(google);
//   api.add_calendar({{"id", "work"}, {"summary", "Work"}, {"backgroundColor", "#123456"}});
//   api.add_event("work", {{"id", "e1"}, {"summary", "Standup"},
//                          {"start", {{"dateTime", "2024-05-02T09:00:00+02:00"}}},
//                          {"end", {{"dateTime", "2024-05-02T09:15:00+02:00"}}}});
//   api.fail_next("PUT", google_error_reply(500));
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "fakes/fake_google.hpp"
#include "fakes/fake_google_api.hpp"  // google_error_body, google_error_reply

namespace ardun::testing {

// An all-day event of `day` (end: `end_day`), as Google writes it.
Json fake_all_day_event(std::string id, std::string summary, std::string day, std::string end_day);
// A timed event between two date-times, as Google writes it (with a timeZone member).
Json fake_timed_event(std::string id, std::string summary, std::string start, std::string end,
                      std::string time_zone = "Europe/Berlin");

class FakeCalendarApi {
 public:
  static constexpr const char* kToken = "fake-calendar-token";

  explicit FakeCalendarApi(FakeGoogle& google, std::string base_path = "/calendar/v3");

  void set_access_token(std::string token);
  // Pages hold at most this many entries (or maxResults when smaller).
  void set_page_size(std::size_t calendars, std::size_t events);

  // A calendar-list entry as Google sends it (must hold "id"). Entries with "hidden"
  // true are listed only with showHidden=true; an "accessRole" of "freeBusyReader" is
  // left out under minAccessRole=reader. `utc_offset_minutes` is the calendar's zone:
  // all-day dates start at midnight there.
  void add_calendar(Json entry, int utc_offset_minutes = 0);
  // An event as Google stores it (must hold "id"); added after the calendar's others.
  void add_event(const std::string& calendar_id, Json event);

  std::optional<Json> event(const std::string& calendar_id, const std::string& event_id) const;
  std::vector<Json> events(const std::string& calendar_id) const;

  // The next request with this method (any method when empty) gets `reply` instead;
  // queued replies are used in order.
  void fail_next(std::string method, FakeReply reply);
  // Changes the event JSON of every later PUT reply (not what is stored).
  void alter_put_reply(std::function<void(Json&)> alter);

 private:
  struct Calendar {
    Json entry;
    int offset_minutes = 0;
    std::vector<Json> events;
    std::set<std::string> deleted;  // ids that once existed: 410 Gone
  };

  Calendar* find(const std::string& id);
  FakeReply list_calendars(const RecordedRequest& r);
  FakeReply list_events(const RecordedRequest& r, const std::string& calendar);
  FakeReply get_event(const std::string& calendar, const std::string& id);
  FakeReply put_event(const RecordedRequest& r, const std::string& calendar, const std::string& id);
  FakeReply delete_event(const std::string& calendar, const std::string& id);

  FakeApiGate gate_{kToken};
  mutable std::mutex m_;
  std::size_t calendar_page_ = 2;
  std::size_t event_page_ = 2;
  std::vector<Calendar> calendars_;
  std::function<void(Json&)> alter_put_;
  std::size_t writes_ = 0;
};

}  // namespace ardun::testing
