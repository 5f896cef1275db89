/*
 * Sends one HTTP request at a time over libcurl and reports either a reply or whether the failure
 * was local. send points libcurl at a Transfer on its own stack, and the three callbacks fill that
 * in: header lines build the reply and settle whether the body is wanted, body bytes are collected
 * up to the limit, and the progress call enforces the read deadline. Once a head has arrived the
 * outcome is a reply, even if the body then fails. The client must come from build, which supplies
 * the handle and the CA bundle that send relies on.
 */
#include "product_identity/product_http.hpp"

#include <curl/curl.h>

#include <algorithm>

#include "common/curl_support.hpp"
#include "common/http_client.hpp"
#include "common/text.hpp"

namespace ardun {

namespace {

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

// Called by libcurl for each header line. Until take_head_line reports a finished head, the line
// is simply acknowledged; returning anything but its length would abort the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  long code = 0;
  if (!curl::take_head_line(t->curl, line, t->reply.headers, code)) return line.size();
  t->head_done = true;
  t->reply.status = static_cast<int>(code);
  if (auto length = t->reply.header("content-length"))
    t->reply.declared_length = http::parse_content_length(http::trim_ows(*length));
  // An announced length equal to the limit is still read. With the default limit, 131072 passes
  // and 131073 is refused before any body byte is kept.
  const bool too_long = t->reply.declared_length && *t->reply.declared_length > t->options->body_limit;
  t->read_body = (*t->decide)(t->reply) && !too_long;  // the repeat rule sees every head
  t->reply.body_read = t->read_body;
  // From here the deadline guards the first body read instead of the head.
  t->deadline = std::chrono::steady_clock::now() + t->options->read_timeout;
  return line.size();
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (!t->read_body) {
    t->stopped_on_purpose = true;
    return CURL_WRITEFUNC_ERROR;
  }
  // One byte beyond the limit is kept so that a full body can be told from an oversized one. With
  // a limit of 131072, 131000 bytes held and 500 arriving, room is 73 and the body ends at 131073.
  // The subtraction cannot wrap, because reaching limit + 1 ends the transfer.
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

// Runs on libcurl's progress calls, so a silent server is noticed even when no data callback
// fires. A non-zero return aborts the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->connected) {
    curl_off_t us = 0;
    // For https the connection counts only after the TLS handshake, so the plain TCP connect time
    // would start the read wait too early.
    curl_easy_getinfo(t->curl, t->tls ? CURLINFO_APPCONNECT_TIME_T : CURLINFO_CONNECT_TIME_T, &us);
    if (us <= 0) return 0;  // libcurl's own connect time-out applies until then
    t->connected = true;
    // A head that is already in has set its own deadline, which must not be replaced.
    if (!t->head_done) t->deadline = std::chrono::steady_clock::now() + t->options->read_timeout;
  }
  if (std::chrono::steady_clock::now() >= t->deadline) {
    t->timed_out = true;
    return 1;
  }
  return 0;
}

// Errors that make a failure local whatever connect time libcurl recorded.
bool request_never_built(CURLcode rc) {
  return rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL || rc == CURLE_BAD_FUNCTION_ARGUMENT ||
         rc == CURLE_OUT_OF_MEMORY || rc == CURLE_FAILED_INIT;
}

}  // namespace

std::optional<std::string> ProductHttpReply::header(std::string_view name) const {
  return http::find_header(headers, name);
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
// The moves and the destructor are defaulted here because unique_ptr needs the complete Impl to
// destroy it.
ProductHttpClient::ProductHttpClient(ProductHttpClient&&) noexcept = default;
ProductHttpClient& ProductHttpClient::operator=(ProductHttpClient&&) noexcept = default;
ProductHttpClient::~ProductHttpClient() = default;

// Gives nothing when libcurl yields no handle or the CA bundle cannot be put together; Impl's
// destructor then frees whatever was already created.
std::optional<ProductHttpClient> ProductHttpClient::build(const ProductHttpOptions& options) {
  curl::init_once();
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  impl->curl = curl_easy_init();
  if (!impl->curl) return std::nullopt;
  auto bundle = curl::ca_bundle_with(options.extra_ca_file);
  if (!bundle.ok()) return std::nullopt;
  impl->ca_bundle = std::move(bundle).value();
  return ProductHttpClient(std::move(impl));
}

ProductHttpOutcome ProductHttpClient::send(const ProductHttpRequest& request, const HeadDecision& read_body) {
  Impl& c = *impl_;
  CURL* h = c.curl;
  // The handle still carries the previous request's options, including pointers to that call's
  // Transfer and headers, which are gone by now.
  curl_easy_reset(h);
  Transfer t;
  t.curl = h;
  t.options = &c.options;
  t.decide = &read_body;
  t.tls = request.url.starts_with("https:");
  t.deadline = std::chrono::steady_clock::time_point::max();

  curl::HeaderList headers;
  bool has_content_type = false;
  for (const auto& [name, value] : request.headers) {
    if (ascii_lower(name) == "content-type") has_content_type = true;
    headers.add(name + ": " + value);
  }
  // A name with nothing after the colon tells libcurl to leave out a header it would otherwise add
  // itself. Content-Type is dropped this way only when the caller gave none.
  headers.add("Expect:");
  if (request.suppress_accept) headers.add("Accept:");
  if (!has_content_type) headers.add("Content-Type:");

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https,http");
  // A redirect comes back to the caller as an ordinary reply with its 3xx status.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // A fresh connection per request: whether one was established tells if the request left.
  curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(c.options.connect_timeout.count()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl::set_callbacks(h, &on_header, &on_body, &on_progress, &t);
  curl_blob ca{};
  curl::trust_ca_bundle(h, ca, c.ca_bundle, curl::CaCopy::borrowed, /*for_proxy=*/false);
  curl::set_method_and_body(h, request.method, request.body);

  const CURLcode rc = curl_easy_perform(h);
  // libcurl keeps only a pointer to the header list, which is freed when this function returns.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  ProductHttpOutcome out;
  if (t.head_done) {
    // A 200 head followed by a broken connection gives a reply with body_failed set. Stopping at
    // the limit or leaving the body unread does not set it.
    if (rc != CURLE_OK && !t.stopped_on_purpose && t.read_body) t.reply.body_failed = true;
    out.reply = std::move(t.reply);
    return out;
  }
  // No reply. Whether the connection (with its TLS handshake) was ever completed tells
  // whether any byte of the request can have left.
  curl_off_t connected_us = 0;
  curl_easy_getinfo(h, t.tls ? CURLINFO_APPCONNECT_TIME_T : CURLINFO_CONNECT_TIME_T, &connected_us);
  // A refused connection leaves the connect time at 0, so the failure is local. A server that
  // accepts the connection but never answers leaves a positive time, so the request may have
  // arrived.
  out.failure.local = request_never_built(rc) || connected_us <= 0;
  return out;
}

}  // namespace ardun
