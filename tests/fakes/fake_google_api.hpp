#pragma once
// What the fake Google APIs share: Google's error documents, the gate every request
// passes (replies queued by a test first, then the bearer-token check), and paging by
// an offset token.
#include <algorithm>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "fakes/fake_google.hpp"

namespace ardun::testing {

// Google's error document for a status (401, 403, 404, 429, 500 and others).
std::string google_error_body(int status);
FakeReply google_error_reply(int status);

namespace fake_api {

std::optional<std::string> query_value(const RecordedRequest& r, std::string_view key);
FakeReply ok_json(const Json& body);

// A page of `all` from the token's offset ("o<offset>"): at most `page_size` entries, or
// maxResults when smaller; "items" only when there are some.
template <class Entry, class ToJson>
Json page_of(const std::vector<Entry>& all, const RecordedRequest& r, std::size_t page_size, const char* kind,
             const char* etag, ToJson to_json) {
  std::size_t size = page_size;
  if (auto max = query_value(r, "maxResults")) size = std::min<std::size_t>(size, std::stoul(*max));
  std::size_t offset = 0;
  if (auto token = query_value(r, "pageToken")) offset = std::stoul(token->substr(1));
  Json page = {{"kind", kind}, {"etag", etag}};
  Json items = Json::array();
  for (std::size_t i = offset; i < all.size() && i < offset + size; ++i) items.push_back(to_json(all[i]));
  if (!items.empty()) page["items"] = std::move(items);
  if (offset + size < all.size()) page["nextPageToken"] = "o" + std::to_string(offset + size);
  return page;
}

}  // namespace fake_api

class FakeApiGate {
 public:
  explicit FakeApiGate(std::string token) : token_(std::move(token)) {}

  void set_access_token(std::string token);
  // The next request with this method (any method when empty) gets `reply` instead;
  // queued replies are used in order.
  void fail_next(std::string method, FakeReply reply);
  // `handler` behind the gate, with the path's captures percent-decoded.
  void route(FakeGoogle& google, const std::string& method, const std::string& path_pattern,
             FakeGoogle::Handler handler);

 private:
  std::optional<FakeReply> refuse(const RecordedRequest& r);

  std::mutex m_;
  std::string token_;
  std::deque<std::pair<std::string, FakeReply>> injected_;
};

}  // namespace ardun::testing
