/*
 * Runs HTTP requests over libcurl and lets the caller pull the body piece by piece. `send` sets up
 * one transfer and drives it until the head is complete; the reply then owns that transfer, and
 * `read_chunk` drives it on until the body callback has stored a piece. Callbacks and driving loop
 * share their state through `Impl` and run on the calling thread, so the transfer advances only
 * inside those calls. The JSON readers sit on top, collecting pieces up to a size limit before
 * parsing.
 */
#include "core/maker_site_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <functional>

#include "common/curl_support.hpp"
#include "common/http_client.hpp"
#include "common/json_reader.hpp"
#include "common/text.hpp"
#include "core/app.hpp"

namespace ardun {

// One transfer on its own multi handle, driven by the caller: `send` until the head,
// `read_chunk` until the next piece. Between reads the transfer is paused, so a body
// never piles up in memory.
struct ServiceReply::Impl {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl::HeaderList request_headers;
  curl::HeaderList connect_to;  // libcurl keeps pointers to both lists
  std::string url;
  std::optional<std::string> request_body;
  curl_blob ca{};
  std::chrono::milliseconds timeout{0};

  bool head_done = false;
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;

  std::string pending;       // the piece delivered and not yet handed out
  std::string handed;        // the piece handed out by the last read
  bool done = false;         // the transfer ended
  CURLcode result = CURLE_OK;
  bool paused = false;

  // The easy handle has to leave the multi handle before either is cleaned up. The header and
  // address lists are members, so they are freed after this body has run and outlive the handle
  // that points to them. The null tests cover a `send` that gave up halfway through creating the
  // handles.
  ~Impl() {
    if (multi && easy) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }

  static size_t on_header(char* data, size_t size, size_t n, void* user) {
    auto* self = static_cast<Impl*>(user);
    std::string_view line(data, size * n);
    if (self->head_done) return size * n;  // trailers
    // A status line opens a new head, so fields gathered from an earlier one are dropped. After a
    // 103 followed by a 200, only the fields of the 200 remain.
    if (line.rfind("HTTP/", 0) == 0) {
      self->headers.clear();
      return size * n;
    }
    std::string_view t = http::trim_ows(line);
    if (t.empty()) {
      long code = 0;
      curl_easy_getinfo(self->easy, CURLINFO_RESPONSE_CODE, &code);
      // An interim 1xx head also ends in a blank line but must not count as the reply's head;
      // `head_done` stays false and the wait goes on.
      if (code >= 200 || code == 0) {
        self->status = static_cast<int>(code);
        self->head_done = true;
      }
      return size * n;
    }
    if (auto colon = t.find(':'); colon != std::string_view::npos)
      self->headers.emplace_back(std::string(t.substr(0, colon)), std::string(http::trim_ows(t.substr(colon + 1))));
    return size * n;
  }

  static size_t on_body(char* data, size_t size, size_t n, void* user) {
    auto* self = static_cast<Impl*>(user);
    // There is room for one piece only. Body data that arrives while `send` is still driving lands
    // here too and waits for the first `read_chunk`.
    if (!self->pending.empty()) {
      self->paused = true;
      return CURL_WRITEFUNC_PAUSE;  // redelivered once the reader has taken the last piece
    }
    self->pending.assign(data, size * n);
    return size * n;
  }

  // Runs the transfer until `ready()` holds, it ends, or the deadline passes.
  Status drive(const std::function<bool()>& ready, std::chrono::steady_clock::time_point deadline) {
    // The condition is tested before any network work, so a piece already held is returned without
    // touching the transfer.
    while (!ready() && !done) {
      int running = 0;
      // A failing multi handle is recorded as a failed transfer, not returned as an error here;
      // callers learn of it from `result` or from the missing head.
      if (curl_multi_perform(multi, &running) != CURLM_OK) {
        done = true;
        result = CURLE_RECV_ERROR;
        break;
      }
      int left = 0;
      while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
        if (m->msg == CURLMSG_DONE) {
          done = true;
          result = m->data.result;
        }
      }
      // Tested again before the clock, so data that came in during this very pass still counts
      // when the deadline has just gone by.
      if (ready() || done) break;
      auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return err("timed out");
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
      // The cast drops fractions: with 0.4 ms left it gives 0, and the added 1 turns a busy loop
      // into a short sleep. One sleep lasts at most 100 ms.
      curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::min<long long>(wait.count() + 1, 100)), nullptr);
    }
    return {};
  }
};

ServiceReply::ServiceReply(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ServiceReply::ServiceReply(ServiceReply&&) noexcept = default;
ServiceReply& ServiceReply::operator=(ServiceReply&&) noexcept = default;
ServiceReply::~ServiceReply() = default;

int ServiceReply::status() const { return impl_->status; }
const std::vector<std::pair<std::string, std::string>>& ServiceReply::headers() const { return impl_->headers; }

std::optional<std::string> ServiceReply::header(std::string_view name) const {
  return http::find_header(impl_->headers, name);
}

Result<std::optional<std::uint64_t>> ServiceReply::content_length() const {
  // Transfer-Encoding overrides Content-Length, which is then not even parsed, so a bad value
  // beside it is no error.
  if (header("Transfer-Encoding")) return std::optional<std::uint64_t>();
  auto text = header("Content-Length");
  if (!text) return std::optional<std::uint64_t>();
  auto length = http::parse_content_length(*text);
  if (!length) return err("invalid content length");
  return length;
}

Result<std::string_view> ServiceReply::read_chunk() {
  Impl& c = *impl_;
  // This is what ends the life of the view returned by the previous call.
  c.handed.clear();
  if (c.pending.empty() && c.paused && !c.done) {
    // Cleared before the resume, because the body callback can run inside that call, fill
    // `pending` and pause again; clearing afterwards would lose that new pause and the transfer
    // would never be resumed.
    c.paused = false;
    curl_easy_pause(c.easy, CURLPAUSE_CONT);  // may deliver the held piece at once
  }
  auto deadline = std::chrono::steady_clock::now() + c.timeout;
  ARDUN_TRY(c.drive([&c] { return !c.pending.empty(); }, deadline));
  // Looked at before `result`, so a piece that arrived just ahead of a failure is still handed out
  // and the next call reports the error.
  if (!c.pending.empty()) {
    c.handed.swap(c.pending);
    return std::string_view(c.handed);
  }
  if (c.result != CURLE_OK) return err("error decoding response body");
  return std::string_view();
}

ServiceRequest ServiceRequest::get(std::string url) {
  ServiceRequest r;
  r.url = std::move(url);
  return r;
}

ServiceRequest& ServiceRequest::header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

// `connect_timeout` keeps its default. A shorter `request_timeout` still cuts connecting short,
// since the deadline in `send` covers that phase as well.
ServiceClientOptions ServiceClientOptions::from(const AppConfig& config, std::chrono::milliseconds request_timeout) {
  ServiceClientOptions o;
  o.user_agent = "Ardun/" + config.version;
  o.request_timeout = request_timeout;
  o.extra_ca_file = config.extra_ca_file;
  o.connect_to = config.connect_to;
  return o;
}

ServiceHttpClient::ServiceHttpClient(ServiceClientOptions options, std::string ca_bundle)
    : options_(std::move(options)), ca_bundle_(std::move(ca_bundle)) {}

Result<ServiceHttpClient> build_service_http_client(const ServiceClientOptions& options) {
  curl::init_once();
  auto bundle = curl::ca_bundle_with(options.extra_ca_file);
  if (!bundle.ok()) return err(std::string(kNetworkErrorCode));
  return ServiceHttpClient(options, std::move(bundle).value());
}

Result<ServiceHttpClient> build_service_http_client(const AppConfig& config, int request_timeout_seconds) {
  return build_service_http_client(ServiceClientOptions::from(config, std::chrono::seconds(request_timeout_seconds)));
}

Result<ServiceReply> ServiceHttpClient::send(const ServiceRequest& request) {
  const std::string failure(kNetworkErrorCode);
  if (!http::is_token(request.method)) return err(failure);
  for (const auto& [name, value] : request.headers)
    if (!http::is_token(name) || !http::is_header_value(value)) return err(failure);

  // The callbacks keep this object's address, so it lives on the heap: moving a ServiceReply moves
  // the pointer and leaves the address as it was.
  auto impl = std::make_unique<ServiceReply::Impl>();
  ServiceReply::Impl& c = *impl;
  c.timeout = options_.request_timeout;
  c.url = request.url;
  c.request_body = request.body;
  c.multi = curl_multi_init();
  c.easy = curl_easy_init();
  if (!c.multi || !c.easy) return err(failure);

  for (const auto& [name, value] : request.headers) c.request_headers.add_field(name, value);
  // A name without a value tells libcurl to leave out its own Expect header, which would make
  // larger uploads wait for a 100 reply first.
  c.request_headers.add("Expect:");
  for (const auto& entry : options_.connect_to) c.connect_to.add(entry);

  CURL* h = c.easy;
  curl_easy_setopt(h, CURLOPT_URL, c.url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, options_.user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, static_cast<long>(kServiceChunkSize));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, c.request_headers.get());
  curl::set_callbacks(h, &ServiceReply::Impl::on_header, &ServiceReply::Impl::on_body, nullptr, &c);
  if (c.connect_to.get()) curl_easy_setopt(h, CURLOPT_CONNECT_TO, c.connect_to.get());
  // The reply (and its handle) may outlive this client.
  curl::trust_ca_bundle(h, c.ca, ca_bundle_, curl::CaCopy::copied, /*for_proxy=*/false);
  curl::set_method_and_body(h, request.method, c.request_body);
  if (curl_multi_add_handle(c.multi, h) != CURLM_OK) return err(failure);

  auto deadline = std::chrono::steady_clock::now() + options_.request_timeout;
  auto driven = c.drive([&c] { return c.head_done; }, deadline);
  // `drive` also succeeds when the transfer ends early, as on a refused connection, hence the
  // separate head test. A failure after the head is left for `read_chunk` to report.
  if (!driven.ok() || !c.head_done) return err(failure);
  return ServiceReply(std::move(impl));
}

Result<std::string> read_service_json_text(ServiceReply& reply) {
  std::string body;
  while (true) {
    auto chunk = reply.read_chunk();
    if (!chunk.ok()) return err(std::string(kNetworkErrorCode));
    if (chunk->empty()) break;
    // Takes at most one byte past the limit, enough to prove the excess: with 131000 bytes held
    // and a 500-byte piece, 73 are added, making 131073, and the reply is refused. The subtraction
    // cannot wrap, as the body is within the limit whenever the loop comes round.
    body.append(chunk->data(), std::min(chunk->size(), kServiceJsonLimit + 1 - body.size()));
    if (body.size() > kServiceJsonLimit) return err(std::string(kInvalidResponseCode));
  }
  // Parsed only as a check; the value is dropped and the text returned.
  if (!json::read_text(body, json::any).ok()) return err(std::string(kInvalidResponseCode));
  return body;
}

Result<Json> read_service_json_response(ServiceReply& reply) {
  ARDUN_ASSIGN(std::string body, read_service_json_text(reply));
  auto value = json::read_text(body, json::any);
  if (!value.ok()) return err(std::string(kInvalidResponseCode));
  return std::move(value).value();
}

}  // namespace ardun
