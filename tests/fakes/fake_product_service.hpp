#pragma once
// A fake of the maker's product service over TLS on 127.0.0.1 (port 0), with its own
// throw-away certificate authority: clients trust it only through `ca_file()`. Its
// endpoints keep sessions in memory (sign-in challenges, the exchange of a Google ID token,
// rotating refresh tokens that refuse reuse, start-up activity, revocation); scripts on
// `server()` win over them for the failure cases. Every request is logged by `server()`.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "common/json.hpp"
#include "fakes/fake_google.hpp"
#include "support/test_paths.hpp"

namespace ardun::testing {

class FakeProductService {
 public:
  FakeProductService();
  ~FakeProductService();
  FakeProductService(const FakeProductService&) = delete;
  FakeProductService& operator=(const FakeProductService&) = delete;

  FakeGoogle& server() { return *server_; }
  std::string base_url() const { return server_->base_url(); }
  const std::string& ca_file() const { return ca_file_; }

  // Envelopes: Cache-Control "no-store" and a request id.
  static FakeReply ok(const Json& data, const std::string& request_id = "req-ok");
  static FakeReply error(int status, const std::string& code, const std::string& request_id = "req-error");
  // The envelope text of a successful reply.
  static std::string ok_body(const Json& data, const std::string& request_id);

  struct Session {
    std::string session_id;
    Json user;  // ProductUser
    std::string refresh_expires_at;
    std::string access_token;
  };
  // A session whose current refresh token is `refresh_token`.
  void add_session(const std::string& refresh_token, Session session);
  // Expiries of what the fake issues from now on.
  void set_access_expires_at(std::string text);
  void set_challenge_expires_at(std::string text);
  // The user an exchange answers for a Google subject (default: "u-" + sub, "google").
  void set_exchange_user(Json user);

  // What the fake holds now.
  std::optional<std::string> current_refresh_token(const std::string& session_id) const;
  bool access_token_valid(const std::string& token) const;
  std::size_t activity_count() const;
  std::size_t revoked_count() const;

 private:
  FakeReply refresh(const RecordedRequest& r);
  FakeReply activity(const RecordedRequest& r);
  FakeReply challenge(const RecordedRequest& r);
  FakeReply exchange(const RecordedRequest& r);
  FakeReply revoke(const RecordedRequest& r);
  Json issue_session(Session& s, const std::string& refresh_token);  // under m_
  std::optional<std::string> bearer_session(const RecordedRequest& r) const;  // under m_

  TempDir dir_;
  std::string ca_file_;
  std::unique_ptr<FakeGoogle> server_;

  mutable std::mutex m_;
  std::uint64_t counter_ = 0;
  std::string access_expires_at_ = "2099-01-01T00:00:00Z";
  std::string challenge_expires_at_ = "2099-01-01T00:00:00Z";
  std::optional<Json> exchange_user_;
  std::map<std::string, Session> sessions_;               // by session id
  std::map<std::string, std::string> refresh_tokens_;     // current token → session id
  std::map<std::string, std::string> used_refresh_;       // spent token → session id
  std::map<std::string, std::string> access_tokens_;      // token → session id
  std::map<std::string, std::string> challenges_;         // id → nonce
  std::size_t activity_ = 0;
  std::size_t revoked_ = 0;
};

}  // namespace ardun::testing
