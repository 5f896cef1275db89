/*
 * Answers calendar requests from lists held in memory, so a client can be run against known data.
 * The constructor binds each method and path to a handler through the gate; a handler locks the
 * shared mutex, looks up the calendar and builds its reply from the stored JSON. Tests fill and
 * read the same lists through the public methods, under the same mutex. Calendars must be added
 * before their events. Times are reduced to whole seconds since the epoch, so a window compares
 * events written with different offsets.
 */
#include "fakes/fake_calendar_api.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "common/civil_days.hpp"

namespace ardun::testing {

namespace {

using fake_api::ok_json;
using fake_api::query_value;

// What Google answers for an event that existed and was deleted (404 for one never known).
FakeReply missing_event(bool deleted) {
  if (!deleted) return google_error_reply(404);
  Json doc = {{"error",
               {{"code", 410},
                {"message", "Resource has been deleted"},
                {"errors", Json::array({{{"domain", "global"}, {"reason", "deleted"}, {"message", "Resource has been deleted"}}})}}}};
  return FakeReply::json(410, doc.dump(2));
}

// Reads exactly `n` decimal digits at `at`. Text that is too short gives nullopt, so callers may
// probe positions before they have checked the length.
std::optional<unsigned> digits(std::string_view t, std::size_t at, std::size_t n) {
  if (at + n > t.size()) return std::nullopt;
  unsigned v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(t[i] - '0');
  }
  return v;
}

// Seconds since the epoch of "YYYY-MM-DD" (midnight at `offset_minutes`) or of
// "YYYY-MM-DDTHH:MM:SS[.fff](Z|+HH:MM|-HH:MM)" (no offset: `offset_minutes`).
std::optional<std::int64_t> instant(std::string_view t, int offset_minutes) {
  auto y = digits(t, 0, 4), mo = digits(t, 5, 2), d = digits(t, 8, 2);
  // The length test stands before the indexing, so short text is refused before t[4] and t[7] are
  // read.
  if (!y || !mo || !d || t.size() < 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  std::int64_t seconds = days_from_civil(*y, *mo, *d) * 86400;
  // Midnight east of UTC comes earlier: at offset 120, 2024-05-02 begins at 22:00 UTC on May 1,
  // 7200 seconds before UTC midnight.
  if (t.size() == 10) return seconds - offset_minutes * 60;
  auto h = digits(t, 11, 2), mi = digits(t, 14, 2), s = digits(t, 17, 2);
  if (t[10] != 'T' || !h || !mi || !s) return std::nullopt;
  seconds += *h * 3600 + *mi * 60 + *s;
  std::size_t at = 19;
  // Fractions are skipped, not rounded: 09:00:00.900 is the same instant as 09:00:00.
  if (at < t.size() && t[at] == '.')
    for (++at; at < t.size() && t[at] >= '0' && t[at] <= '9'; ++at) {
    }
  if (at == t.size()) return seconds - offset_minutes * 60;
  if (t[at] == 'Z' && at + 1 == t.size()) return seconds;
  // The exact length keeps t[at + 3] in range and refuses text after the offset.
  if ((t[at] == '+' || t[at] == '-') && at + 6 == t.size()) {
    auto oh = digits(t, at + 1, 2), om = digits(t, at + 4, 2);
    if (!oh || !om || t[at + 3] != ':') return std::nullopt;
    const int sign = t[at] == '+' ? 1 : -1;
    // Local time ahead of UTC is an earlier instant, so a plus offset is subtracted:
    // 09:00:00+02:00 is 32400 - 7200 = 25200 seconds into the day, 07:00 UTC.
    return seconds - sign * static_cast<std::int64_t>(*oh * 3600 + *om * 60);
  }
  return std::nullopt;
}

// The instant of an event's "start" or "end"; `dateTime` wins over `date`. A missing or unreadable
// time gives nullopt, which list_events does not treat as an error.
std::optional<std::int64_t> edge(const Json& event, const char* key, int offset_minutes) {
  if (!event.contains(key) || !event[key].is_object()) return std::nullopt;
  const Json& e = event[key];
  if (e.contains("dateTime") && e["dateTime"].is_string())
    return instant(e["dateTime"].get<std::string>(), offset_minutes);
  if (e.contains("date") && e["date"].is_string()) return instant(e["date"].get<std::string>(), offset_minutes);
  return std::nullopt;
}

Json page_of(const std::vector<Json>& all, const RecordedRequest& r, std::size_t page_size, const char* kind) {
  return fake_api::page_of(all, r, page_size, kind, "\"p1\"", [](const Json& entry) { return entry; });
}

}  // namespace

// `end_day` is the day after the last one, because the end is read as that day's midnight: an
// event on May 2 alone ends on May 3.
Json fake_all_day_event(std::string id, std::string summary, std::string day, std::string end_day) {
  return Json{{"kind", "calendar#event"},
              {"id", std::move(id)},
              {"status", "confirmed"},
              {"summary", std::move(summary)},
              {"start", {{"date", std::move(day)}}},
              {"end", {{"date", std::move(end_day)}}},
              {"reminders", {{"useDefault", false}}}};
}

Json fake_timed_event(std::string id, std::string summary, std::string start, std::string end,
                      std::string time_zone) {
  // The `timeZone` member is only carried along. list_events reads the offset in `start` and
  // `end`, or the calendar's own when they have none.
  return Json{{"kind", "calendar#event"},
              {"id", std::move(id)},
              {"status", "confirmed"},
              {"summary", std::move(summary)},
              {"start", {{"dateTime", std::move(start)}, {"timeZone", time_zone}}},
              {"end", {{"dateTime", std::move(end)}, {"timeZone", time_zone}}},
              {"reminders", {{"useDefault", true}}}};
}

// The handlers capture `this`, so this object must outlive any request that can still reach them.
// Capture 0 is the calendar id, capture 1 the event id.
FakeCalendarApi::FakeCalendarApi(FakeGoogle& google, std::string base) {
  const std::string b = base;
  gate_.route(google, "GET", b + "/users/me/calendarList",
              [this](const RecordedRequest& r, const std::vector<std::string>&) { return list_calendars(r); });
  gate_.route(google, "GET", b + "/calendars/([^/]*)/events",
              [this](const RecordedRequest& r, const std::vector<std::string>& c) { return list_events(r, c[0]); });
  gate_.route(google, "GET", b + "/calendars/([^/]*)/events/([^/]*)",
              [this](const RecordedRequest&, const std::vector<std::string>& c) { return get_event(c[0], c[1]); });
  gate_.route(google, "PUT", b + "/calendars/([^/]*)/events/([^/]*)",
              [this](const RecordedRequest& r, const std::vector<std::string>& c) { return put_event(r, c[0], c[1]); });
  gate_.route(google, "DELETE", b + "/calendars/([^/]*)/events/([^/]*)",
              [this](const RecordedRequest&, const std::vector<std::string>& c) { return delete_event(c[0], c[1]); });
}

void FakeCalendarApi::set_access_token(std::string token) { gate_.set_access_token(std::move(token)); }

void FakeCalendarApi::set_page_size(std::size_t calendars, std::size_t events) {
  std::lock_guard l(m_);
  // At least 1, as a page of zero entries would carry nothing.
  calendar_page_ = std::max<std::size_t>(1, calendars);
  event_page_ = std::max<std::size_t>(1, events);
}

void FakeCalendarApi::add_calendar(Json entry, int utc_offset_minutes) {
  std::lock_guard l(m_);
  if (!entry.contains("kind")) entry["kind"] = "calendar#calendarListEntry";
  calendars_.push_back(Calendar{std::move(entry), utc_offset_minutes, {}, {}});
}

void FakeCalendarApi::add_event(const std::string& calendar_id, Json event) {
  std::lock_guard l(m_);
  // An unknown calendar id drops the event silently.
  if (Calendar* c = find(calendar_id)) c->events.push_back(std::move(event));
}

std::optional<Json> FakeCalendarApi::event(const std::string& calendar_id, const std::string& event_id) const {
  // No lock here: events() takes the mutex, which is not recursive, and returns a copy.
  for (const Json& e : events(calendar_id))
    if (e.value("id", "") == event_id) return e;
  return std::nullopt;
}

std::vector<Json> FakeCalendarApi::events(const std::string& calendar_id) const {
  std::lock_guard l(m_);
  for (const auto& c : calendars_)
    if (c.entry.value("id", "") == calendar_id) return c.events;
  return {};
}

void FakeCalendarApi::fail_next(std::string method, FakeReply reply) {
  gate_.fail_next(std::move(method), std::move(reply));
}

void FakeCalendarApi::alter_put_reply(std::function<void(Json&)> alter) {
  std::lock_guard l(m_);
  alter_put_ = std::move(alter);
}

// The caller must hold the mutex. The pointer is good only until a calendar is added, which may
// move the vector's elements. With duplicate ids the first match wins.
FakeCalendarApi::Calendar* FakeCalendarApi::find(const std::string& id) {
  for (auto& c : calendars_)
    if (c.entry.value("id", "") == id) return &c;
  return nullptr;
}

FakeReply FakeCalendarApi::list_calendars(const RecordedRequest& r) {
  std::lock_guard l(m_);
  const bool hidden = query_value(r, "showHidden").value_or("false") == "true";
  const bool readers = query_value(r, "minAccessRole") == "reader";
  std::vector<Json> shown;
  for (const auto& c : calendars_) {
    const Json& e = c.entry;
    if (!hidden && e.contains("hidden") && e["hidden"] == true) continue;
    // An entry without an access role counts as "owner" and stays listed.
    if (readers && e.value("accessRole", "owner") == "freeBusyReader") continue;
    shown.push_back(e);
  }
  // Paging comes after filtering, so left-out entries take no place on a page.
  return ok_json(page_of(shown, r, calendar_page_, "calendar#calendarList"));
}

FakeReply FakeCalendarApi::list_events(const RecordedRequest& r, const std::string& id) {
  std::lock_guard l(m_);
  Calendar* c = find(id);
  if (!c) return google_error_reply(404);
  constexpr auto kNone = std::numeric_limits<std::int64_t>::min();
  auto bound = [&](const char* key) -> std::optional<std::int64_t> {
    auto v = query_value(r, key);
    // A bound without an offset is read as UTC; one that cannot be parsed filters nothing, as if
    // absent.
    return v ? instant(*v, 0) : std::nullopt;
  };
  const auto min = bound("timeMin"), max = bound("timeMax");
  // Google's window: the event ends after timeMin and starts before timeMax.
  std::vector<std::pair<std::int64_t, Json>> shown;
  for (const Json& e : c->events) {
    auto start = edge(e, "start", c->offset_minutes), end = edge(e, "end", c->offset_minutes);
    // Both comparisons are strict: an event from 09:00 to 09:15 is left out when timeMin is 09:15
    // or timeMax is 09:00. A side without a readable time passes its check.
    if (min && end && !(*end > *min)) continue;
    if (max && start && !(*start < *max)) continue;
    // Events without a readable start get the smallest value and sort first.
    shown.emplace_back(start.value_or(kNone), e);
  }
  // Equal starts keep the order in which they were added, as does the whole list when no ordering
  // is asked for.
  if (query_value(r, "orderBy") == "startTime")
    std::stable_sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Json> items;
  for (auto& [start, e] : shown) items.push_back(std::move(e));
  Json page = page_of(items, r, event_page_, "calendar#events");
  page["summary"] = c->entry.value("summary", id);
  page["timeZone"] = "UTC";
  return ok_json(page);
}

FakeReply FakeCalendarApi::get_event(const std::string& calendar, const std::string& id) {
  std::lock_guard l(m_);
  Calendar* c = find(calendar);
  if (!c) return google_error_reply(404);
  for (const Json& e : c->events)
    if (e.value("id", "") == id) return ok_json(e);
  // The remembered ids decide between 410 and 404.
  return missing_event(c->deleted.count(id) > 0);
}

FakeReply FakeCalendarApi::put_event(const RecordedRequest& r, const std::string& calendar, const std::string& id) {
  std::lock_guard l(m_);
  Calendar* c = find(calendar);
  if (!c) return google_error_reply(404);
  auto it = std::find_if(c->events.begin(), c->events.end(), [&](const Json& e) { return e.value("id", "") == id; });
  // PUT only replaces; it never creates an event. This check precedes parsing, so a bad body for
  // an unknown event gets 404, not 400.
  if (it == c->events.end()) return missing_event(c->deleted.count(id) > 0);
  // Parsing without exceptions turns malformed text into a discarded value, which is no object and
  // so gets 400.
  Json body = Json::parse(r.body, nullptr, false);
  if (!body.is_object()) return google_error_reply(400);
  // The id in the path overrides any id in the body, so a write cannot rename the event.
  body["id"] = id;
  body["kind"] = "calendar#event";
  // The counter is shared by all calendars, so no two writes get the same tag: the first is "w1",
  // the next "w2".
  body["etag"] = "\"w" + std::to_string(++writes_) + "\"";
  body["updated"] = "2024-05-03T12:00:00.000Z";
  *it = body;
  // Runs after the store, so changes reach the reply alone. The mutex is held, so the callback
  // must not call this object's locking methods.
  if (alter_put_) alter_put_(body);
  return ok_json(body);
}

FakeReply FakeCalendarApi::delete_event(const std::string& calendar, const std::string& id) {
  std::lock_guard l(m_);
  Calendar* c = find(calendar);
  if (!c) return google_error_reply(404);
  auto it = std::find_if(c->events.begin(), c->events.end(), [&](const Json& e) { return e.value("id", "") == id; });
  if (it == c->events.end()) return missing_event(c->deleted.count(id) > 0);
  c->events.erase(it);
  // Remembering the id makes a later GET, PUT or second DELETE answer 410.
  c->deleted.insert(id);
  FakeReply done;
  done.status = 204;
  return done;
}

}  // namespace ardun::testing
