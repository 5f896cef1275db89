/*
 * Builds error documents in Google's format and puts a gate in front of fake API handlers.
 * FakeApiGate::route registers a wrapper with FakeGoogle; on a request the wrapper first calls
 * refuse, which hands out a queued reply or a 401, and then runs the handler with decoded
 * captures. The wrapper keeps a pointer to the gate, so the gate must outlive the serving of its
 * routes.
 */
#include "fakes/fake_google_api.hpp"

#include "common/url.hpp"

namespace ardun::testing {

namespace {

struct ErrorKind {
  int status;
  const char* message;
  const char* reason;
  const char* word;
};

constexpr ErrorKind kErrors[] = {
    {400, "Invalid value", "invalid", "INVALID_ARGUMENT"},
    {401,
     "Request had invalid authentication credentials. Expected OAuth 2 access token, login cookie or other valid "
     "authentication credential.",
     "authError", "UNAUTHENTICATED"},
    {403, "Request had insufficient authentication scopes.", "insufficientPermissions", "PERMISSION_DENIED"},
    {404, "Requested entity was not found.", "notFound", "NOT_FOUND"},
    {429, "Rate Limit Exceeded", "rateLimitExceeded", "RESOURCE_EXHAUSTED"},
    {500, "Backend Error", "backendError", "INTERNAL"},
};

// The decoder works on key=value pairs, so the piece is given a dummy key: "a%2Fb" becomes
// "k=a%2Fb" and yields "a/b".
std::string decode_piece(const std::string& raw) {
  auto pairs = url::form_urldecode("k=" + raw);
  return pairs.empty() ? std::string() : pairs.front().second;
}

}  // namespace

std::string google_error_body(int status) {
  const ErrorKind* kind = nullptr;
  for (const auto& k : kErrors)
    if (k.status == status) kind = &k;
  static constexpr ErrorKind kOther{0, "Unknown Error.", "unknown", "UNKNOWN"};
  // A status outside the table keeps its number but gets the general words: 503 gives code 503
  // with "UNKNOWN".
  if (!kind) kind = &kOther;
  Json doc = {{"error",
               {{"code", status},
                {"message", kind->message},
                {"errors", Json::array({{{"message", kind->message}, {"domain", "global"}, {"reason", kind->reason}}})},
                {"status", kind->word}}}};
  return doc.dump(2);
}

FakeReply google_error_reply(int status) { return FakeReply::json(status, google_error_body(status)); }

namespace fake_api {

// The key must match exactly, and the first of repeated keys wins.
std::optional<std::string> query_value(const RecordedRequest& r, std::string_view key) {
  for (const auto& [k, v] : r.query_pairs())
    if (k == key) return v;
  return std::nullopt;
}

FakeReply ok_json(const Json& body) { return FakeReply::json(200, body.dump(2)); }

}  // namespace fake_api

void FakeApiGate::set_access_token(std::string token) {
  std::lock_guard l(m_);
  // Applies from the next check on, so a client still sending the old token gets a 401.
  token_ = std::move(token);
}

void FakeApiGate::fail_next(std::string method, FakeReply reply) {
  std::lock_guard l(m_);
  injected_.emplace_back(std::move(method), std::move(reply));
}

void FakeApiGate::route(FakeGoogle& google, const std::string& method, const std::string& path_pattern,
                        FakeGoogle::Handler handler) {
  google.route(method, path_pattern,
               [this, handler = std::move(handler)](const RecordedRequest& r, const std::vector<std::string>& c) {
                 // A refused request does not reach the handler, so the handler's data stays
                 // unchanged. The gate's lock is already released when the handler runs.
                 if (auto refused = refuse(r)) return *refused;
                 std::vector<std::string> decoded;
                 for (const auto& piece : c) decoded.push_back(decode_piece(piece));
                 return handler(r, decoded);
               });
}

std::optional<FakeReply> FakeApiGate::refuse(const RecordedRequest& r) {
  std::lock_guard l(m_);
  for (auto it = injected_.begin(); it != injected_.end(); ++it) {
    // Entries for other methods are skipped and keep their place. With a POST reply queued before
    // one for any method, a GET takes the second and the first waits for a POST.
    if (it->first.empty() || it->first == r.method) {
      FakeReply reply = std::move(it->second);
      injected_.erase(it);
      return reply;
    }
  }
  // Queued replies come before this check, so a request with a wrong token uses one up too. A
  // missing header compares unequal and gives 401.
  if (r.header("authorization") != "Bearer " + token_) return google_error_reply(401);
  return std::nullopt;
}

}  // namespace ardun::testing
