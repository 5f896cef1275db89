/*
 * Runs an httplib server on a loopback port in its own thread and answers with replies the test
 * has set up. A request enters handle, which logs it, wakes tests blocked in wait_for_requests,
 * sits out a hold if one is set, and then asks pick for the reply: scripts first, then routes,
 * then a 404. One mutex guards the scripts, routes, holds, log and stop flag, and one condition
 * variable serves both the tests and the waiting server threads. Shutdown sets the flag before it
 * stops the server, so those waits end early.
 */
#include "fakes/fake_google.hpp"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <algorithm>

#include "common/text.hpp"
#include "common/url.hpp"

namespace ardun::testing {

// unsetenv accepts names that are not set, so a second call changes nothing. It must not run while
// another thread reads the environment.
void clear_proxy_environment() {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                           "no_proxy", "NO_PROXY", "ftp_proxy", "FTP_PROXY"})
    unsetenv(name);
}

namespace {

// Runs before main, while the process has one thread.
[[maybe_unused]] const bool g_proxy_environment_cleared = (clear_proxy_environment(), true);

// The server notes the peer's addresses among the headers; they were never sent.
bool is_bookkeeping(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// Shuts the accepted socket of one connection, found by its two ports, so the client
// sees the connection close without a reply.
void shutdown_connection(int local_port, int remote_port) {
  for (int fd = 0; fd < 4096; ++fd) {
    sockaddr_in local{}, peer{};
    socklen_t ll = sizeof local, pl = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) != 0 || local.sin_family != AF_INET) continue;
    // The listening socket shares the local port but has no peer, so it fails here and is passed
    // over.
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0) continue;
    // Both ports are needed. With the server on 40000 and a client on 51000, the accepted socket
    // reads 40000/51000, while the client's own end, in the same process, reads 51000/40000 and
    // does not match. The socket is shut down, not closed, because httplib still owns the
    // descriptor.
    if (ntohs(local.sin_port) == local_port && ntohs(peer.sin_port) == remote_port) {
      ::shutdown(fd, SHUT_RDWR);
      return;
    }
  }
}

}  // namespace

FakeReply FakeReply::json(int status, std::string body) {
  return with_type(status, std::move(body), "application/json; charset=UTF-8");
}

// An empty content type adds no header, and handle then sends the reply without a Content-Type.
FakeReply FakeReply::with_type(int status, std::string body, std::string content_type) {
  FakeReply r;
  r.status = status;
  r.body = std::move(body);
  if (!content_type.empty()) r.headers.emplace_back("Content-Type", std::move(content_type));
  return r;
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (ascii_lower(k) == ascii_lower(name)) return v;
  return std::nullopt;
}

HeaderList RecordedRequest::query_pairs() const { return url::form_urldecode(query); }
HeaderList RecordedRequest::form() const { return url::form_urldecode(body); }

FakeGoogle::FakeGoogle(FakeGoogleOptions options) : options_(std::move(options)) {
  signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the test process
  if (!options_.cert_file.empty()) {
    server_ = std::make_unique<httplib::SSLServer>(options_.cert_file.c_str(), options_.key_file.c_str());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  // An idle kept-alive connection occupies a worker thread, so a short limit frees it soon.
  server_->set_keep_alive_timeout(1);
  server_->set_read_timeout(5);
  server_->set_write_timeout(5);
  auto h = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  server_->Get(".*", h);
  server_->Post(".*", h);
  server_->Put(".*", h);
  server_->Patch(".*", h);
  server_->Delete(".*", h);
  server_->Options(".*", h);
  // Binding comes before the thread starts, so the port is known when the constructor returns. If
  // it fails, no thread is started and port() is not positive.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ > 0) {
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // A stop before the server runs would be lost, so wait for it (bounded).
    for (int i = 0; i < 5000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

FakeGoogle::~FakeGoogle() {
  {
    // The flag changes under the lock, so a waiter that has just tested it cannot miss the notify.
    // Held and delayed handlers must wake before the join below, or it could last up to kMaxDelay.
    std::lock_guard l(m_);
    stopping_ = true;
  }
  cv_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeGoogle::base_url() const {
  return std::string(options_.cert_file.empty() ? "http" : "https") + "://127.0.0.1:" + std::to_string(port_);
}

void FakeGoogle::script(const std::string& method, const std::string& path, FakeReply reply) {
  std::lock_guard l(m_);
  // The key is compared with the path before '?', so a query does not belong in it.
  scripts_[{method, path}].push_back(std::move(reply));
}

void FakeGoogle::route(const std::string& method, const std::string& path_pattern, Handler handler) {
  std::lock_guard l(m_);
  routes_.push_back({method, std::regex(path_pattern), std::move(handler)});
}

void FakeGoogle::clear_scripts() {
  std::lock_guard l(m_);
  scripts_.clear();
}

void FakeGoogle::hold(const std::string& method, const std::string& path) {
  std::lock_guard l(m_);
  held_.insert({method, path});
}

// Lifts all holds at once, not just one path's.
void FakeGoogle::release() {
  {
    std::lock_guard l(m_);
    held_.clear();
  }
  cv_.notify_all();
}

std::vector<RecordedRequest> FakeGoogle::requests() const {
  std::lock_guard l(m_);
  return log_;
}

std::vector<RecordedRequest> FakeGoogle::requests_to(std::string_view method, std::string_view path) const {
  std::lock_guard l(m_);
  std::vector<RecordedRequest> out;
  for (const auto& r : log_)
    if (r.method == method && r.path == path) out.push_back(r);
  return out;
}

std::size_t FakeGoogle::request_count() const {
  std::lock_guard l(m_);
  // Unlike the log, this count is not capped: after 10001 requests the log holds 10000 entries and
  // the count is 10001.
  return total_;
}

void FakeGoogle::clear_requests() {
  std::lock_guard l(m_);
  log_.clear();
  total_ = 0;
}

bool FakeGoogle::wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock l(m_);
  // A stop also ends the wait, so the count is tested again to report the true outcome.
  return cv_.wait_for(l, limit, [&] { return total_ >= count || stopping_; }) && total_ >= count;
}

bool FakeGoogle::wait(std::chrono::milliseconds d) {
  std::unique_lock l(m_);
  // wait_for returns the predicate's last value, so true here means the full pause passed without
  // a stop.
  return !cv_.wait_for(l, std::min(d, kMaxDelay), [&] { return stopping_; });
}

FakeReply FakeGoogle::pick(const RecordedRequest& r) {
  Handler handler;
  std::vector<std::string> captures;
  {
    std::lock_guard l(m_);
    auto it = scripts_.find({r.method, r.path});
    if (it != scripts_.end() && !it->second.empty()) {
      FakeReply reply = it->second.front();
      // The last reply stays in the queue. With A and B scripted, the first request gets A and all
      // later ones get B, which is why the reply is copied out and not moved.
      if (it->second.size() > 1) it->second.erase(it->second.begin());
      return reply;
    }
    for (const auto& route : routes_) {
      std::smatch m;
      if (route.method == r.method && std::regex_match(r.path, m, route.pattern)) {
        handler = route.handler;
        // Entry 0 is the whole match and is skipped. A group that took no part gives an empty
        // string, so later captures keep their index.
        for (std::size_t i = 1; i < m.size(); ++i) captures.push_back(m[i].str());
        break;
      }
    }
  }
  if (handler) return handler(r, captures);  // outside the lock: handlers may use the fake
  Json body = {{"error", {{"code", 404}, {"message", "no fake reply for " + r.method + " " + r.path}}}};
  return FakeReply::json(404, body.dump());
}

void FakeGoogle::handle(const httplib::Request& req, httplib::Response& res) {
  RecordedRequest r;
  r.method = req.method;
  r.target = req.target;
  std::size_t q = req.target.find('?');
  // The path is cut from the raw target because httplib decodes its own path: "/a%2Fb?x=1" gives
  // "/a%2Fb" and the query "x=1". Without a '?', substr takes the whole target.
  r.path = req.target.substr(0, q);
  if (q != std::string::npos) r.query = req.target.substr(q + 1);
  for (const auto& [k, v] : req.headers)
    if (!is_bookkeeping(k)) r.headers.emplace_back(k, v);
  r.body = req.body;
  {
    // Logged before any hold, so a test can wait for the request to arrive while its answer is
    // still outstanding.
    std::lock_guard l(m_);
    if (log_.size() >= kMaxLogged) log_.erase(log_.begin());
    log_.push_back(r);
    ++total_;
  }
  cv_.notify_all();
  {
    std::unique_lock l(m_);
    cv_.wait_for(l, kMaxDelay, [&] { return stopping_ || !held_.contains({r.method, r.path}); });
  }

  // Picked after the hold, so a reply scripted while the request was held is the one used.
  FakeReply reply = pick(r);
  if (reply.delay_before_head.count() > 0 && !wait(reply.delay_before_head)) reply.close_without_reply = true;
  if (reply.close_without_reply) {
    shutdown_connection(req.local_port, req.remote_port);
    res.status = 500;
    return;
  }
  res.status = reply.status;
  std::string content_type;
  for (const auto& [k, v] : reply.headers) {
    // The content type goes to httplib through the calls below, which set the header themselves.
    if (ascii_lower(k) == "content-type") content_type = v;
    else res.set_header(k, v);
  }
  if (!reply.split_at) {
    res.set_content(reply.body, content_type);
    if (content_type.empty()) res.headers.erase("Content-Type");
    return;
  }
  // The provider runs after this function has returned, so it shares ownership of the body and
  // copies the other values.
  auto body = std::make_shared<std::string>(reply.body);
  const std::size_t split = std::min(*reply.split_at, body->size());
  const auto pause = reply.pause_mid_body;
  const bool cut = reply.cut_body;
  res.set_content_provider(
      body->size(), content_type,
      [this, body, split, pause, cut](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        // With a 10-byte body split at 4, the first call writes 4 bytes; the second starts at
        // offset 4, pauses and writes the other 6. Returning false makes httplib drop the
        // connection, so a cut body ends after 4 of the 10 announced bytes.
        if (offset < split) return sink.write(body->data() + offset, split - offset);
        if (pause.count() > 0 && !wait(pause)) return false;
        if (cut) return false;
        return sink.write(body->data() + offset, body->size() - offset);
      });
  if (content_type.empty()) res.headers.erase("Content-Type");
}

}  // namespace ardun::testing
