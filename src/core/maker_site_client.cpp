#include "core/maker_site_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>

#include "common/json_reader.hpp"
#include "common/text.hpp"
#include "core/app.hpp"

namespace ardun {

namespace {

std::once_flag g_curl_once;

Result<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return err("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  if (!in.good() && !in.eof()) return err("cannot read " + path);
  return s.str();
}

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

bool is_token_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}
bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!is_token_char(c)) return false;
  return true;
}
bool is_header_value(std::string_view s) {
  for (unsigned char c : s)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  return true;
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

// One transfer on its own multi handle, driven by the caller: `send` until the head,
// `read_chunk` until the next piece. Between reads the transfer is paused, so a body
// never piles up in memory.
struct ServiceReply::Impl {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  std::unique_ptr<curl_slist, SlistDeleter> request_headers;
  std::unique_ptr<curl_slist, SlistDeleter> connect_to;  // libcurl keeps pointers to both lists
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

  ~Impl() {
    if (multi && easy) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }

  static size_t on_header(char* data, size_t size, size_t n, void* user) {
    auto* self = static_cast<Impl*>(user);
    std::string_view line(data, size * n);
    if (self->head_done) return size * n;  // trailers
    if (line.rfind("HTTP/", 0) == 0) {
      self->headers.clear();
      return size * n;
    }
    std::string_view t = trim_ows(line);
    if (t.empty()) {
      long code = 0;
      curl_easy_getinfo(self->easy, CURLINFO_RESPONSE_CODE, &code);
      if (code >= 200 || code == 0) {
        self->status = static_cast<int>(code);
        self->head_done = true;
      }
      return size * n;
    }
    if (auto colon = t.find(':'); colon != std::string_view::npos)
      self->headers.emplace_back(std::string(t.substr(0, colon)), std::string(trim_ows(t.substr(colon + 1))));
    return size * n;
  }

  static size_t on_body(char* data, size_t size, size_t n, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (!self->pending.empty()) {
      self->paused = true;
      return CURL_WRITEFUNC_PAUSE;  // redelivered once the reader has taken the last piece
    }
    self->pending.assign(data, size * n);
    return size * n;
  }

  // Runs the transfer until `ready()` holds, it ends, or the deadline passes.
  Status drive(const std::function<bool()>& ready, std::chrono::steady_clock::time_point deadline) {
    while (!ready() && !done) {
      int running = 0;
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
      if (ready() || done) break;
      auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return err("timed out");
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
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
  std::string lower = ascii_lower(name);
  for (const auto& [k, v] : impl_->headers)
    if (ascii_lower(k) == lower) return v;
  return std::nullopt;
}

Result<std::optional<std::uint64_t>> ServiceReply::content_length() const {
  if (header("Transfer-Encoding")) return std::optional<std::uint64_t>();
  auto text = header("Content-Length");
  if (!text) return std::optional<std::uint64_t>();
  if (text->empty() || text->size() > 19) return err("invalid content length");
  std::uint64_t v = 0;
  for (char c : *text) {
    if (c < '0' || c > '9') return err("invalid content length");
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return std::optional<std::uint64_t>(v);
}

Result<std::string_view> ServiceReply::read_chunk() {
  Impl& c = *impl_;
  c.handed.clear();
  if (c.pending.empty() && c.paused && !c.done) {
    c.paused = false;
    curl_easy_pause(c.easy, CURLPAUSE_CONT);  // may deliver the held piece at once
  }
  auto deadline = std::chrono::steady_clock::now() + c.timeout;
  ARDUN_TRY(c.drive([&c] { return !c.pending.empty(); }, deadline));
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
  std::call_once(g_curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::string bundle;
  if (!options.extra_ca_file.empty()) {
    auto extra = read_file(options.extra_ca_file);
    if (!extra.ok()) return err(std::string(kNetworkErrorCode));
    CURL* probe = curl_easy_init();
    if (!probe) return err(std::string(kNetworkErrorCode));
    char* system_bundle = nullptr;
    curl_easy_getinfo(probe, CURLINFO_CAINFO, &system_bundle);
    if (system_bundle) {
      auto sys = read_file(system_bundle);
      if (sys.ok()) bundle = *sys + "\n";
    }
    curl_easy_cleanup(probe);
    bundle += *extra;
  }
  return ServiceHttpClient(options, std::move(bundle));
}

Result<ServiceHttpClient> build_service_http_client(const AppConfig& config, int request_timeout_seconds) {
  return build_service_http_client(ServiceClientOptions::from(config, std::chrono::seconds(request_timeout_seconds)));
}

Result<ServiceReply> ServiceHttpClient::send(const ServiceRequest& request) {
  const std::string failure(kNetworkErrorCode);
  if (!is_token(request.method)) return err(failure);
  for (const auto& [name, value] : request.headers)
    if (!is_token(name) || !is_header_value(value)) return err(failure);

  auto impl = std::make_unique<ServiceReply::Impl>();
  ServiceReply::Impl& c = *impl;
  c.timeout = options_.request_timeout;
  c.url = request.url;
  c.request_body = request.body;
  c.multi = curl_multi_init();
  c.easy = curl_easy_init();
  if (!c.multi || !c.easy) return err(failure);

  auto add_header = [&](const std::string& line) {
    c.request_headers.reset(curl_slist_append(c.request_headers.release(), line.c_str()));
  };
  for (const auto& [name, value] : request.headers) add_header(value.empty() ? name + ";" : name + ": " + value);
  add_header("Expect:");
  for (const auto& entry : options_.connect_to)
    c.connect_to.reset(curl_slist_append(c.connect_to.release(), entry.c_str()));

  CURL* h = c.easy;
  curl_easy_setopt(h, CURLOPT_URL, c.url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, options_.user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, static_cast<long>(kServiceChunkSize));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, c.request_headers.get());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &ServiceReply::Impl::on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &c);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &ServiceReply::Impl::on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &c);
  if (c.connect_to) curl_easy_setopt(h, CURLOPT_CONNECT_TO, c.connect_to.get());
  if (!ca_bundle_.empty()) {
    c.ca.data = ca_bundle_.data();
    c.ca.len = ca_bundle_.size();
    c.ca.flags = CURL_BLOB_COPY;
    curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &c.ca);
  }
  if (request.method == "GET" && !request.body) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    const char* data = c.request_body ? c.request_body->data() : "";
    const std::size_t size = c.request_body ? c.request_body->size() : 0;
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, data);
    if (request.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (curl_multi_add_handle(c.multi, h) != CURLM_OK) return err(failure);

  auto deadline = std::chrono::steady_clock::now() + options_.request_timeout;
  auto driven = c.drive([&c] { return c.head_done; }, deadline);
  if (!driven.ok() || !c.head_done) return err(failure);
  return ServiceReply(std::move(impl));
}

Result<std::string> read_service_json_text(ServiceReply& reply) {
  std::string body;
  while (true) {
    auto chunk = reply.read_chunk();
    if (!chunk.ok()) return err(std::string(kNetworkErrorCode));
    if (chunk->empty()) break;
    body.append(chunk->data(), std::min(chunk->size(), kServiceJsonLimit + 1 - body.size()));
    if (body.size() > kServiceJsonLimit) return err(std::string(kInvalidResponseCode));
  }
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
