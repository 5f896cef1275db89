#pragma once
// The one way every Tasks and Calendar operation talks to Google:
//   1. take the Google access lock, get the access token, build the HTTP client
//      (open_google_session; held by the operation until it returns),
//   2. put ids into the path with google_path_id (refuses "." and ".."),
//   3. build the request (google_api_request: bearer, query pairs, compact JSON body),
//   4. send, read the body, judge the status, parse with the strict reader
//      (read_google_record / send_google_request), or page through a listing
//      (read_google_pages) until Google stops sending `nextPageToken` (a token seen
//      twice or more than kMaxListingPages pages end it with the read-error form).
// Every failure is one of the four error forms led by the operation's text, or the
// unchanged text of the lock, the token or the client.
//
//   ARDUN_ASSIGN(auto list, google_path_id(kOp, list_id));
//   ARDUN_ASSIGN(auto session, open_google_session(app, state));
//   auto req = google_api_request("GET", base + "/lists/" + list + "/tasks", session.access_token, {});
//   ARDUN_ASSIGN(GoogleTaskItem item, read_google_record(session.client, req, kOp, google_task_item_record()));
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "common/json_reader.hpp"
#include "common/locks.hpp"
#include "common/result.hpp"
#include "google_tasks/google_http.hpp"

namespace ardun {

class App;
struct GoogleTasksState;

using GoogleQuery = std::vector<std::pair<std::string, std::string>>;

// "{operation}：无效的 ID \"{id}\"，不能是 \".\" 或 \"..\"".
std::string google_dot_id_error(std::string_view operation, std::string_view id);

// The id as it stands in a path of `operation`. "." and ".." are refused: encoded they
// stay dot segments, which the client and servers collapse, so the request would name
// the parent resource (deleting the event ".." would delete its calendar).
Result<std::string> google_path_id(std::string_view operation, std::string_view id);

// What one operation holds from its start until it returns. Members are released in
// reverse order, so the lock goes last.
struct GoogleSession {
  LockGuard access;
  std::string access_token;
  GoogleHttpClient client;
};

// The Google access lock, then the token, then a new client; the first failure is
// answered unchanged and nothing is sent.
Result<GoogleSession> open_google_session(App& app, GoogleTasksState& state);

// Method and URL, `authorization` "Bearer {token}", the query pairs in order, then the
// body as compact JSON with `content-type` application/json.
GoogleHttpRequest google_api_request(std::string method, std::string url, std::string_view access_token,
                                     const GoogleQuery& query, const std::optional<Json>& body = std::nullopt);

// Sends, reads the body and judges the status; a good body is dropped.
Status send_google_request(GoogleHttpClient& client, const GoogleHttpRequest& request, std::string_view operation);

// As send_google_request, then the body must be exactly one value of `rec`.
template <class T>
Result<T> read_google_record(GoogleHttpClient& client, const GoogleHttpRequest& request, std::string_view operation,
                             const json::Record<T>& rec) {
  ARDUN_ASSIGN(std::string body, read_google_reply(client, request, operation));
  auto value = json::read_text(body, rec);
  if (!value.ok()) return err(google_parse_error(operation, redact_secrets(value.error(), client, request)));
  return value;
}

// One listing: the URL and fixed pairs are the same for every page; `pageToken` follows
// them from the second page on.
struct GoogleListing {
  std::string_view operation;
  std::string url;
  GoogleQuery query;
};

// A listing pages at most this often (100,000 items at Google's page size): a server
// or proxy that never stops sending `nextPageToken` would otherwise hold the Google
// access lock, and with it every other Google operation and the sign-out, for ever.
inline constexpr std::size_t kMaxListingPages = 1000;
// The reasons in the read-error form; neither holds a marker of the offline class.
inline constexpr std::string_view kRepeatedPageTokenReason = "repeated nextPageToken";
inline constexpr std::string_view kTooManyPagesReason = "more than 1000 pages";

// Reads every page of a listing with one token and one client (the caller holds the
// Google access lock). `Page` has `items` (optional vector) and `nextPageToken`
// (optional text); `map` turns one item into the output. A failure on any page is the
// whole answer: no partial list.
template <class Page, class Map,
          class Item = typename decltype(Page::items)::value_type::value_type,
          class Out = std::invoke_result_t<Map, Item&&>>
Result<std::vector<Out>> read_google_pages(GoogleHttpClient& client, std::string_view access_token,
                                           const GoogleListing& listing, const json::Record<Page>& rec, Map map) {
  std::vector<Out> out;
  std::optional<std::string> page_token;
  std::unordered_set<std::string> followed;
  for (std::size_t pages = 1;; ++pages) {
    GoogleQuery query = listing.query;
    if (page_token) query.emplace_back("pageToken", *page_token);
    auto request = google_api_request("GET", listing.url, access_token, query);
    ARDUN_ASSIGN(Page page, read_google_record(client, request, listing.operation, rec));
    if (page.items)
      for (auto& item : *page.items) out.push_back(map(std::move(item)));
    if (!page.nextPageToken) return out;
    if (pages >= kMaxListingPages) return err(google_read_error(listing.operation, kTooManyPagesReason));
    if (!followed.insert(*page.nextPageToken).second)
      return err(google_read_error(listing.operation, kRepeatedPageTokenReason));
    page_token = std::move(page.nextPageToken);
  }
}

template <class Page, class Map>
auto read_google_pages(GoogleSession& session, const GoogleListing& listing, const json::Record<Page>& rec, Map map) {
  return read_google_pages(session.client, session.access_token, listing, rec, std::move(map));
}

}  // namespace ardun
