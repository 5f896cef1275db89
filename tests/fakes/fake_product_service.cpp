/*
 * Plays a sign-in and session service in memory, on top of a FakeGoogle with TLS. A client asks
 * for a challenge, exchanges it with an ID token for a session, then uses the access token for
 * activity and revocation and the refresh token to get a new pair. The route handlers run on
 * server threads and share the token and session maps and one counter with the test's calls, all
 * under m_. The helpers issue_session and bearer_session take no lock, so their callers must hold
 * it.
 */
#include "fakes/fake_product_service.hpp"

#include <stdexcept>

#include "support/test_tls.hpp"

namespace ardun::testing {

namespace {

// An ID token here is plain text: "id-token-for:alice" signs in the subject "alice".
constexpr std::string_view kIdTokenPrefix = "id-token-for:";

std::optional<Json> body_object(const RecordedRequest& r) {
  // Without exceptions, bad JSON gives a discarded value, which is not an object. An empty body,
  // broken JSON and an array therefore all return nullopt.
  Json j = Json::parse(r.body, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return std::nullopt;
  return j;
}

std::optional<std::string> text_member(const Json& j, const char* key) {
  auto it = j.find(key);
  // A member of the wrong type counts as missing, so get cannot throw.
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

FakeReply FakeProductService::ok(const Json& data, const std::string& request_id) {
  FakeReply r = FakeReply::json(200, ok_body(data, request_id));
  r.headers.emplace_back("Cache-Control", "no-store");
  return r;
}

std::string FakeProductService::ok_body(const Json& data, const std::string& request_id) {
  return Json{{"request_id", request_id}, {"data", data}}.dump();
}

FakeReply FakeProductService::error(int status, const std::string& code, const std::string& request_id) {
  // The message and the retryable flag are the same for all errors; the status and code tell them
  // apart.
  Json body = {{"request_id", request_id}, {"error", {{"code", code}, {"message", "refused"}, {"retryable", false}}}};
  FakeReply r = FakeReply::json(status, body.dump());
  r.headers.emplace_back("Cache-Control", "no-store");
  return r;
}

FakeProductService::FakeProductService() {
  auto certs = make_test_certificates(dir_.path());
  // Throws so that a test cannot go on without a server.
  if (!certs.ok()) throw std::runtime_error("test certificates: " + certs.error());
  ca_file_ = certs->ca_file;
  server_ = std::make_unique<FakeGoogle>(FakeGoogleOptions{certs->cert_file, certs->key_file});
  // The handlers capture this and use the maps and the mutex, so the server must be gone before
  // those members are.
  auto& s = *server_;
  s.route("POST", "/v1/sessions/refresh", [this](const RecordedRequest& r, const auto&) { return refresh(r); });
  s.route("POST", "/v1/activity/startup", [this](const RecordedRequest& r, const auto&) { return activity(r); });
  s.route("POST", "/v1/auth/google/challenges", [this](const RecordedRequest& r, const auto&) { return challenge(r); });
  s.route("POST", "/v1/auth/google/exchange", [this](const RecordedRequest& r, const auto&) { return exchange(r); });
  s.route("DELETE", "/v1/sessions/current", [this](const RecordedRequest& r, const auto&) { return revoke(r); });
}

// Destroying the server joins its thread, so no handler is running when the other members are
// destroyed, whatever order they are declared in.
FakeProductService::~FakeProductService() { server_.reset(); }

void FakeProductService::add_session(const std::string& refresh_token, Session session) {
  std::lock_guard l(m_);
  refresh_tokens_[refresh_token] = session.session_id;
  // A session without an access token can start only from its refresh token.
  if (!session.access_token.empty()) access_tokens_[session.access_token] = session.session_id;
  // Moved last, because the lines above still read the session.
  sessions_[session.session_id] = std::move(session);
}

void FakeProductService::set_access_expires_at(std::string text) {
  std::lock_guard l(m_);
  // The text is just reported to clients. bearer_session looks tokens up and compares no times, so
  // a past date does not make a token fail.
  access_expires_at_ = std::move(text);
}

void FakeProductService::set_challenge_expires_at(std::string text) {
  std::lock_guard l(m_);
  challenge_expires_at_ = std::move(text);
}

void FakeProductService::set_exchange_user(Json user) {
  std::lock_guard l(m_);
  exchange_user_ = std::move(user);
}

std::optional<std::string> FakeProductService::current_refresh_token(const std::string& session_id) const {
  std::lock_guard l(m_);
  // The map runs from token to session, so this searches by value. A rotated token has been erased
  // from it and is not found.
  for (const auto& [token, id] : refresh_tokens_)
    if (id == session_id) return token;
  return std::nullopt;
}

bool FakeProductService::access_token_valid(const std::string& token) const {
  std::lock_guard l(m_);
  return access_tokens_.count(token) > 0;
}

std::size_t FakeProductService::activity_count() const {
  std::lock_guard l(m_);
  return activity_;
}

std::size_t FakeProductService::revoked_count() const {
  std::lock_guard l(m_);
  return revoked_;
}

Json FakeProductService::issue_session(Session& s, const std::string& refresh_token) {
  ++counter_;
  const std::string access = "at-" + std::to_string(counter_);
  // The previous access token stops working as soon as a new one is issued. A fresh session has
  // none to remove.
  if (!s.access_token.empty()) access_tokens_.erase(s.access_token);
  s.access_token = access;
  access_tokens_[access] = s.session_id;
  refresh_tokens_[refresh_token] = s.session_id;
  return Json{{"session_id", s.session_id},
              {"access_token", access},
              {"access_expires_at", access_expires_at_},
              {"refresh_token", refresh_token},
              {"refresh_expires_at", s.refresh_expires_at}};
}

std::optional<std::string> FakeProductService::bearer_session(const RecordedRequest& r) const {
  auto auth = r.header("Authorization");
  if (!auth || !auth->starts_with("Bearer ")) return std::nullopt;
  // 7 is the length of "Bearer ". An unknown token gives the same nullopt as a missing header.
  auto it = access_tokens_.find(auth->substr(7));
  if (it == access_tokens_.end()) return std::nullopt;
  return it->second;
}

FakeReply FakeProductService::refresh(const RecordedRequest& r) {
  auto body = body_object(r);
  auto token = body ? text_member(*body, "refresh_token") : std::nullopt;
  std::lock_guard l(m_);
  if (!token) return error(400, "INVALID_REQUEST");
  // Must come before the lookup: a spent token is no longer in refresh_tokens_ and would otherwise
  // be reported as SESSION_INVALID.
  if (used_refresh_.count(*token)) return error(401, "SESSION_REFRESH_REUSED", "req-reused");
  auto it = refresh_tokens_.find(*token);
  if (it == refresh_tokens_.end()) return error(401, "SESSION_INVALID", "req-invalid");
  // Copied because the erase below invalidates the iterator.
  const std::string session_id = it->second;
  refresh_tokens_.erase(it);
  used_refresh_[*token] = session_id;
  Session& s = sessions_[session_id];
  // issue_session raises the counter, so adding 1 here keeps the numbers in step: from 4, the
  // reply carries rt-rotated-5, at-5 and req-refresh-5.
  Json session = issue_session(s, "rt-rotated-" + std::to_string(counter_ + 1));
  return ok(Json{{"session", session}}, "req-refresh-" + std::to_string(counter_));
}

FakeReply FakeProductService::activity(const RecordedRequest& r) {
  std::lock_guard l(m_);
  // A refused request leaves the count as it was.
  if (!bearer_session(r)) return error(401, "SESSION_INVALID");
  ++activity_;
  return ok(Json{{"recorded", true}}, "req-activity");
}

FakeReply FakeProductService::challenge(const RecordedRequest&) {
  std::lock_guard l(m_);
  // The counter is shared with sessions and tokens, so challenge numbers can have gaps.
  ++counter_;
  const std::string id = "ch-" + std::to_string(counter_);
  const std::string nonce = "nonce-" + std::to_string(counter_);
  challenges_[id] = nonce;
  return ok(Json{{"challenge_id", id}, {"nonce", nonce}, {"expires_at", challenge_expires_at_}}, "req-challenge");
}

FakeReply FakeProductService::exchange(const RecordedRequest& r) {
  auto body = body_object(r);
  auto challenge_id = body ? text_member(*body, "challenge_id") : std::nullopt;
  auto id_token = body ? text_member(*body, "id_token") : std::nullopt;
  std::lock_guard l(m_);
  if (!challenge_id || !challenges_.count(*challenge_id)) return error(400, "AUTH_CHALLENGE_INVALID");
  // The challenge is spent before the ID token is checked, so after a refused identity the client
  // needs a new challenge.
  challenges_.erase(*challenge_id);
  if (!id_token || !id_token->starts_with(kIdTokenPrefix)) return error(401, "GOOGLE_IDENTITY_INVALID", "req-identity");
  const std::string sub = id_token->substr(kIdTokenPrefix.size());
  // A user set by the test replaces this one whole; otherwise the subject "alice" gives the
  // user_id "u-alice".
  Json user = exchange_user_ ? *exchange_user_
                             : Json{{"user_id", "u-" + sub}, {"identity_provider", "google"}, {"google_sub", sub},
                                    {"email", sub + "@example.com"}, {"email_verified", true}};
  ++counter_;
  Session s{"sess-" + std::to_string(counter_), user, "2099-06-01T00:00:00Z", ""};
  sessions_[s.session_id] = s;
  // Passes the stored session, not the local copy, so the new access token is kept. On a new
  // service whose first call was one challenge (ch-1), this gives sess-2, rt-issued-2 and at-3.
  Json session = issue_session(sessions_[s.session_id], "rt-issued-" + std::to_string(counter_));
  return ok(Json{{"user", user}, {"session", session}}, "req-exchange");
}

FakeReply FakeProductService::revoke(const RecordedRequest& r) {
  std::lock_guard l(m_);
  auto session = bearer_session(r);
  if (!session) return error(401, "SESSION_INVALID");
  // Drops the session's access tokens, the caller's own among them, so repeating the request with
  // that token gets a 401 and is not counted. erase returns the next iterator, which keeps the
  // loop valid.
  for (auto it = access_tokens_.begin(); it != access_tokens_.end();)
    it = it->second == *session ? access_tokens_.erase(it) : std::next(it);
  ++revoked_;
  // A 204 has no body, so the usual JSON envelope is left out.
  FakeReply reply;
  reply.status = 204;
  return reply;
}

}  // namespace ardun::testing
