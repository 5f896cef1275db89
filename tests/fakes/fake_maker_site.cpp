/*
 * Serves scripted replies over TLS from a background thread and streams their bodies piece by
 * piece. The constructor makes the certificates, installs one handler for GET and POST, and starts
 * listening. The handler logs the request, takes a shared pointer to the path's reply under the
 * lock, and leaves the body to a provider that httplib calls with a growing offset. Pauses and
 * stalls wait on the same condition variable as the tests, so the destructor can end them by
 * setting the stop flag.
 */
#include "fakes/fake_maker_site.hpp"

#include <httplib.h>
#include <signal.h>

#include <algorithm>
#include <fstream>

namespace ardun::testing {

namespace {

bool is_bookkeeping(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// The bytes of a reply's body from `offset`, at most `n`.
struct BodySource {
  std::shared_ptr<const SiteReply> reply;
  std::shared_ptr<std::ifstream> file;
  std::uint64_t size = 0;

  explicit BodySource(std::shared_ptr<const SiteReply> r) : reply(std::move(r)) {
    if (reply->body_file) {
      file = std::make_shared<std::ifstream>(*reply->body_file, std::ios::binary);
      // The size is read once, when the reply starts; file_size throws if the file does not exist.
      size = std::filesystem::file_size(*reply->body_file);
    } else {
      size = reply->body.size();
    }
  }
  std::string read(std::uint64_t offset, std::size_t n) const {
    // Clamped so the subtraction cannot wrap. With size 100 and n 64, offset 90 gives 10 bytes and
    // offset 120 gives 0.
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size - std::min(size, offset)));
    // substr throws for an offset past the end, so callers must test the offset against size
    // first, as provide does.
    if (!file) return reply->body.substr(static_cast<std::size_t>(offset), n);
    std::string out(n, '\0');
    file->seekg(static_cast<std::streamoff>(offset));
    file->read(out.data(), static_cast<std::streamsize>(n));
    return out;
  }
};

}  // namespace

SiteReply SiteReply::json(std::string body) {
  SiteReply r;
  r.headers = {{"Content-Type", "application/json"}};
  r.body = std::move(body);
  return r;
}

SiteReply SiteReply::with_status(int status, HeaderList headers) {
  SiteReply r;
  r.status = status;
  r.headers = std::move(headers);
  return r;
}

FakeMakerSite::FakeMakerSite(const std::filesystem::path& folder) {
  signal(SIGPIPE, SIG_IGN);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  auto certs = make_test_certificates(folder, {kMakerHost});
  // Failure is not thrown: server_ stays null and port_ stays 0, so started() returns false.
  if (!certs.ok()) return;
  certs_ = *certs;
  server_ = std::make_unique<httplib::SSLServer>(certs_.cert_file.c_str(), certs_.key_file.c_str());
  server_->set_keep_alive_timeout(1);
  server_->set_read_timeout(5);
  server_->set_write_timeout(30);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest r;
    r.method = req.method;
    r.body = req.body;
    r.target = req.target;
    r.path = req.path;
    if (auto q = req.target.find('?'); q != std::string::npos) r.query = req.target.substr(q + 1);
    for (const auto& [k, v] : req.headers)
      if (!is_bookkeeping(k)) r.headers.emplace_back(k, v);
    // The shared pointer keeps this reply alive while its body streams without the lock, even if
    // the test scripts the path anew meanwhile.
    std::shared_ptr<const SiteReply> reply;
    {
      std::lock_guard l(m_);
      log_.push_back(r);
      // The key is httplib's decoded path without the query. A path with no script gets a bare
      // 404, but the request is logged all the same.
      auto it = scripts_.find(req.path);
      if (it != scripts_.end()) reply = it->second;
    }
    cv_.notify_all();
    if (!reply) {
      res.status = 404;
      return;
    }
    res.status = reply->status;
    std::string content_type;
    for (const auto& [k, v] : reply->headers) {
      if (k == "Content-Type") content_type = v;
      else res.set_header(k, v);
    }
    auto source = std::make_shared<BodySource>(reply);
    const std::size_t piece = reply->piece.value_or(65536);
    // Each call sends at most one piece, and httplib calls again with the new offset. Returning
    // false drops the connection.
    auto provide = [this, source, piece](std::size_t offset, httplib::DataSink& sink) -> bool {
      const SiteReply& rep = *source->reply;
      std::uint64_t end = source->size;
      // This exact comparison works because pieces are shortened below to end at stall_after. With
      // pieces of 1000 and a stall after 2500, the calls write 1000, 1000 and 500 bytes, then the
      // next one stalls at 2500. A value of 0 stalls before the first body byte.
      if (rep.stall_after && offset == *rep.stall_after) {
        if (!wait(rep.stall)) return false;
      }
      if (offset >= end) {
        // Reached by chunked replies, where done() ends the body; the length-framed provider
        // returns before it gets here.
        if (sink.done) sink.done();
        return true;
      }
      std::size_t n = piece;
      if (rep.stall_after && offset < *rep.stall_after)
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, *rep.stall_after - offset));
      std::string bytes = source->read(offset, n);
      if (!sink.write(bytes.data(), bytes.size())) return false;
      // No pause follows the last piece: 2500 bytes in pieces of 1000 pause twice.
      if (rep.pause.count() > 0 && offset + bytes.size() < end && !wait(rep.pause)) return false;
      return true;
    };
    if (reply->chunked) {
      // httplib passes the bytes written so far as the offset.
      res.set_chunked_content_provider(content_type, [provide](std::size_t offset, httplib::DataSink& sink) {
        return provide(offset, sink);
      });
      return;
    }
    // With 5000 declared and a body of 3000, the client receives 3000 bytes and then the
    // connection closes, since the provider returns false at offset 3000.
    const std::uint64_t declared = reply->declared_length.value_or(source->size);
    res.set_content_provider(static_cast<std::size_t>(declared), content_type,
                             [provide, source](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset >= source->size) return false;  // a declared length the body lacks
                               return provide(offset, sink);
                             });
    if (content_type.empty()) res.headers.erase("Content-Type");
  };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ > 0) {
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    for (int i = 0; i < 5000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

FakeMakerSite::~FakeMakerSite() {
  {
    std::lock_guard l(m_);
    stopping_ = true;
  }
  cv_.notify_all();
  // server_ is null when the certificates could not be made. The stop flag is set first, so a
  // stalled body does not delay the join.
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeMakerSite::connect_to() const {
  // Has the form host:port:address:port, which sends connections for the public name on the
  // standard HTTPS port to the fake's own port.
  return std::string(kMakerHost) + ":443:127.0.0.1:" + std::to_string(port_);
}

void FakeMakerSite::script(const std::string& path, SiteReply reply) {
  std::lock_guard l(m_);
  // Replaces the earlier reply instead of queuing behind it. The new object leaves downloads
  // already running on the old one.
  scripts_[path] = std::make_shared<const SiteReply>(std::move(reply));
}

std::vector<RecordedRequest> FakeMakerSite::requests() const {
  std::lock_guard l(m_);
  return log_;
}

std::size_t FakeMakerSite::request_count() const {
  std::lock_guard l(m_);
  return log_.size();
}

bool FakeMakerSite::wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock l(m_);
  return cv_.wait_for(l, limit, [&] { return log_.size() >= count || stopping_; }) && log_.size() >= count;
}

bool FakeMakerSite::wait(std::chrono::milliseconds d) const {
  std::unique_lock l(m_);
  // True when the whole pause passed, false on a stop. A pause is capped at 60 seconds, and
  // wake-ups for new requests just test the flag again.
  return !cv_.wait_for(l, std::min(d, std::chrono::milliseconds(60000)), [this] { return stopping_; });
}

}  // namespace ardun::testing
