#include "product_identity/product_http.hpp"

#include <curl/curl.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include "common/text.hpp"

namespace ardun {

namespace {

std::once_flag g_curl_once;

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::optional<std::uint64_t> parse_length(std::string_view v) {
  if (v.empty() || v.size() > 19) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The state of one transfer, shared with libcurl's callbacks.
struct Transfer {
  CURL* curl = nullptr;
  const ProductHttpOptions* options = nullptr;
  const ProductHttpClient::HeadDecision* decide = nullptr;
  std::chrono::steady_clock::time_point deadline;
  bool head_done = false;
  bool read_body = false;
  bool stopped_on_purpose = false;  // unread or over the limit: not a failure
  bool timed_out = false;
  bool tls = false;
  bool connected = false;  // the head's wait starts once the connection stands
  ProductHttpReply reply;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    t->reply.headers.clear();
    return line.size();
  }
  if (trim_ows(line).empty()) {
    long code = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 100 && code < 200) return line.size();  // interim: keep waiting
    t->head_done = true;
    t->reply.status = static_cast<int>(code);
    if (auto length = t->reply.header("content-length")) t->reply.declared_length = parse_length(trim_ows(*length));
    const bool too_long = t->reply.declared_length && *t->reply.declared_length > t->options->body_limit;
    t->read_body = (*t->decide)(t->reply) && !too_long;  // the repeat rule sees every head
    t->reply.body_read = t->read_body;
    t->deadline = std::chrono::steady_clock::now() + t->options->read_timeout;
    return line.size();
  }
  if ((line.front() == ' ' || line.front() == '\t') && !t->reply.headers.empty()) {
    t->reply.headers.back().second += " " + std::string(trim_ows(line));
    return line.size();
  }
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return line.size();
  t->reply.headers.emplace_back(std::string(trim_ows(line.substr(0, colon))),
                                std::string(trim_ows(line.substr(colon + 1))));
  return line.size();
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (!t->read_body) {
    t->stopped_on_purpose = true;
    return CURL_WRITEFUNC_ERROR;
  }
  const std::size_t room = t->options->body_limit + 1 - t->reply.body.size();
  t->reply.body.append(data, std::min(n, room));
  if (t->reply.body.size() > t->options->body_limit) {
    t->reply.body_over_limit = true;
    t->stopped_on_purpose = true;
    return CURL_WRITEFUNC_ERROR;
  }
  t->deadline = std::chrono::steady_clock::now() + t->options->read_timeout;  // afresh per read
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->connected) {
    curl_off_t us = 0;
    curl_easy_getinfo(t->curl, t->tls ? CURLINFO_APPCONNECT_TIME_T : CURLINFO_CONNECT_TIME_T, &us);
    if (us <= 0) return 0;  // libcurl's own connect time-out applies until then
    t->connected = true;
    if (!t->head_done) t->deadline = std::chrono::steady_clock::now() + t->options->read_timeout;
  }
  if (std::chrono::steady_clock::now() >= t->deadline) {
    t->timed_out = true;
    return 1;
  }
  return 0;
}

bool request_never_built(CURLcode rc) {
  return rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL || rc == CURLE_BAD_FUNCTION_ARGUMENT ||
         rc == CURLE_OUT_OF_MEMORY || rc == CURLE_FAILED_INIT;
}

}  // namespace

std::optional<std::string> ProductHttpReply::header(std::string_view name) const {
  for (const auto& h : headers)
    if (ascii_lower(h.first) == ascii_lower(name)) return h.second;
  return std::nullopt;
}

struct ProductHttpClient::Impl {
  CURL* curl = nullptr;
  ProductHttpOptions options;
  std::string ca_bundle;  // system CAs plus the extra file, when one is set
  ~Impl() {
    if (curl) curl_easy_cleanup(curl);
  }
};

ProductHttpClient::ProductHttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ProductHttpClient::ProductHttpClient(ProductHttpClient&&) noexcept = default;
ProductHttpClient& ProductHttpClient::operator=(ProductHttpClient&&) noexcept = default;
ProductHttpClient::~ProductHttpClient() = default;

std::optional<ProductHttpClient> ProductHttpClient::build(const ProductHttpOptions& options) {
  std::call_once(g_curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  impl->curl = curl_easy_init();
  if (!impl->curl) return std::nullopt;
  if (!options.extra_ca_file.empty()) {
    auto extra = read_file(options.extra_ca_file);
    if (!extra) return std::nullopt;
    char* system_bundle = nullptr;
    curl_easy_getinfo(impl->curl, CURLINFO_CAINFO, &system_bundle);
    if (system_bundle) {
      if (auto sys = read_file(system_bundle)) impl->ca_bundle = *sys + "\n";
    }
    impl->ca_bundle += *extra;
  }
  return ProductHttpClient(std::move(impl));
}

ProductHttpOutcome ProductHttpClient::send(const ProductHttpRequest& request, const HeadDecision& read_body) {
  Impl& c = *impl_;
  CURL* h = c.curl;
  curl_easy_reset(h);
  Transfer t;
  t.curl = h;
  t.options = &c.options;
  t.decide = &read_body;
  t.tls = request.url.starts_with("https:");
  t.deadline = std::chrono::steady_clock::time_point::max();

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  auto add = [&](const std::string& line) { headers.reset(curl_slist_append(headers.release(), line.c_str())); };
  bool has_content_type = false;
  for (const auto& [name, value] : request.headers) {
    if (ascii_lower(name) == "content-type") has_content_type = true;
    add(name + ": " + value);
  }
  add("Expect:");
  if (request.suppress_accept) add("Accept:");
  if (!has_content_type) add("Content-Type:");

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https,http");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // A fresh connection per request: whether one was established tells if the request left.
  curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(c.options.connect_timeout.count()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_blob ca{};
  if (!c.ca_bundle.empty()) {
    ca.data = c.ca_bundle.data();
    ca.len = c.ca_bundle.size();
    ca.flags = CURL_BLOB_NOCOPY;
    curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &ca);
  }
  if (request.method == "GET" && !request.body) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    // A POST without a body still says so (Content-Length: 0).
    if (request.body || request.method == "POST") {
      const char* data = request.body ? request.body->data() : "";
      const std::size_t size = request.body ? request.body->size() : 0;
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, data);
    }
    if (request.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  const CURLcode rc = curl_easy_perform(h);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  ProductHttpOutcome out;
  if (t.head_done) {
    if (rc != CURLE_OK && !t.stopped_on_purpose && t.read_body) t.reply.body_failed = true;
    out.reply = std::move(t.reply);
    return out;
  }
  // No reply. Whether the connection (with its TLS handshake) was ever completed tells
  // whether any byte of the request can have left.
  curl_off_t connected_us = 0;
  curl_easy_getinfo(h, t.tls ? CURLINFO_APPCONNECT_TIME_T : CURLINFO_CONNECT_TIME_T, &connected_us);
  out.failure.local = request_never_built(rc) || connected_us <= 0;
  return out;
}

}  // namespace ardun
