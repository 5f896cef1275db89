#pragma once
// A fake of the maker's web site over TLS on 127.0.0.1 (port 0), for the update check,
// the installer download and the feedback endpoint. The client reaches it as https://maker.test through its
// address map (connect_to), so the address rules of real releases hold unchanged. Replies
// are scripted per path; bodies can be framed by length, chunked, cut short, trickled or
// stalled, and large ones are read from a file, never held in memory. Every request is
// logged. Waits end when the fake stops, on destruction.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_google.hpp"
#include "support/test_tls.hpp"

namespace ardun::testing {

inline constexpr const char* kMakerHost = "maker.test";
inline constexpr const char* kMakerOrigin = "https://maker.test";

struct SiteReply {
  int status = 200;
  HeaderList headers;
  std::string body;
  std::optional<std::filesystem::path> body_file;  // served from disk instead of `body`
  bool chunked = false;                            // no Content-Length
  // Content-Length as declared (framing by length only); the body is cut when shorter.
  std::optional<std::uint64_t> declared_length;
  // The body goes out in pieces of this size with `pause` between them.
  std::optional<std::size_t> piece;
  std::chrono::milliseconds pause{0};
  // After this many bytes the fake sends nothing for `stall`, then the rest.
  std::optional<std::uint64_t> stall_after;
  std::chrono::milliseconds stall{0};

  static SiteReply json(std::string body);
  static SiteReply with_status(int status, HeaderList headers = {});
};

class FakeMakerSite {
 public:
  // Certificates for 127.0.0.1 and maker.test are made in `folder`.
  explicit FakeMakerSite(const std::filesystem::path& folder);
  ~FakeMakerSite();
  FakeMakerSite(const FakeMakerSite&) = delete;
  FakeMakerSite& operator=(const FakeMakerSite&) = delete;

  bool started() const { return port_ > 0; }
  int port() const { return port_; }
  const TestCertificates& certificates() const { return certs_; }
  // "maker.test:443:127.0.0.1:PORT"
  std::string connect_to() const;

  // The reply for GET or POST on a path (without query); the last one set wins.
  void script(const std::string& path, SiteReply reply);
  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;
  // Waits until at least `count` requests were received (bounded by `limit`).
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  bool wait(std::chrono::milliseconds d) const;

  TestCertificates certs_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex m_;
  mutable std::condition_variable cv_;
  bool stopping_ = false;
  std::map<std::string, std::shared_ptr<const SiteReply>> scripts_;
  std::vector<RecordedRequest> log_;
};

}  // namespace ardun::testing
