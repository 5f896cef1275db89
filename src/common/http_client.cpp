/*
 * Builds HTTP requests, runs them one at a time over a reused libcurl handle and gives the reply
 * body as UTF-8 text. HttpClient::build prepares the handle, the CA bundle and the proxy secrets;
 * send checks the request, sets the handle up afresh and blocks in curl_easy_perform while
 * on_header, on_body and on_progress work on a Transfer on its stack. A failure before the final
 * head is an error result; after it, a reply with body_error set. Requests and clients note
 * secrets as they are built, and redact_secrets replaces them in a given text.
 */
#include "common/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>

#include "common/crypto.hpp"
#include "common/curl_support.hpp"
#include "common/json.hpp"
#include "common/text.hpp"
#include "common/url.hpp"
#include "common/utf16.hpp"

namespace ardun {

// ---- Requests ------------------------------------------------------------------------

HttpRequest HttpRequest::get(std::string url) { return with_method("GET", std::move(url)); }

HttpRequest HttpRequest::with_method(std::string method, std::string url) {
  HttpRequest r;
  r.method = std::move(method);
  r.url = std::move(url);
  return r;
}

// Works on the URL's text without parsing it: adding b=2 turns "/p?a=1#x" into "/p?a=1&b=2#x" and
// "/p#x" into "/p?b=2#x". Repeated keys are kept, since each call appends.
HttpRequest& HttpRequest::add_query(std::string_view key, std::string_view value) {
  // Before any fragment; a URL without a query gets one.
  std::size_t hash = url.find('#');
  // The fragment is cut off before the search for "?", as a "?" inside it does not begin a query.
  std::string fragment = hash == std::string::npos ? "" : url.substr(hash);
  if (hash != std::string::npos) url.resize(hash);
  if (url.find('?') == std::string::npos) url += '?';
  else if (url.back() != '?' && url.back() != '&') url += '&';
  url += url::form_urlencode_component(key);
  url += '=';
  url += url::form_urlencode_component(value);
  url += fragment;
  return *this;
}

// The bare token is noted, without "Bearer ", so redaction also finds it where it stands alone.
HttpRequest& HttpRequest::bearer(std::string_view access_token) {
  secrets.emplace_back(access_token);
  return header("authorization", "Bearer " + std::string(access_token));
}

HttpRequest& HttpRequest::header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

// Values of the four credential fields are noted in their plain form, before encoding;
// redact_secrets derives the encoded forms itself.
HttpRequest& HttpRequest::form_body(const std::vector<std::pair<std::string, std::string>>& pairs) {
  for (const auto& [key, value] : pairs)
    if (key == "refresh_token" || key == "client_secret" || key == "code" || key == "code_verifier")
      secrets.push_back(value);
  body = url::form_urlencode(pairs);
  // A content type the caller has set before this call stays; one added afterwards would be a
  // second header, as header() appends without replacing.
  if (!has_header("content-type")) header("content-type", "application/x-www-form-urlencoded");
  return *this;
}

HttpRequest& HttpRequest::json_body(std::string json_text) {
  body = std::move(json_text);
  if (!has_header("content-type")) header("content-type", "application/json");
  return *this;
}

// Header names compare without regard to ASCII case, so "Content-Type" counts as "content-type".
bool HttpRequest::has_header(std::string_view name) const {
  for (const auto& h : headers)
    if (ascii_lower(h.first) == ascii_lower(name)) return true;
  return false;
}

// ---- Replies and charsets ------------------------------------------------------------

namespace {

constexpr std::string_view kDecodeError = "error decoding response body";

// windows-1252 bytes 0x80 to 0x9F; the web reads "iso-8859-1" and "us-ascii" this way too.
constexpr char32_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// An exact comparison: labels must arrive in lower case, as HttpReply::charset returns them.
bool is_one_of(std::string_view label, std::initializer_list<std::string_view> names) {
  for (auto n : names)
    if (label == n) return true;
  return false;
}

// Strict decoding: an odd number of bytes, a high surrogate without its low one or a low one on
// its own fails the whole body, with no replacement characters.
Result<std::string> decode_utf16(std::string_view bytes, bool big_endian) {
  if (bytes.size() % 2) return err(std::string(kDecodeError));
  std::string out;
  auto unit = [&](std::size_t i) -> char32_t {
    auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return big_endian ? (a << 8 | b) : (b << 8 | a);
  };
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    char32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      // The low surrogate takes bytes i + 2 and i + 3, so both must exist before unit(i + 2) reads
      // them.
      if (i + 3 >= bytes.size()) return err(std::string(kDecodeError));
      char32_t lo = unit(i + 2);
      if (lo < 0xDC00 || lo > 0xDFFF) return err(std::string(kDecodeError));
      // For the units D83D DE00: 0x3D shifted left by 10 is 0xF400, the low part is 0x200, and
      // with 0x10000 the sum is U+1F600.
      u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
      // On top of the loop's own step, so a pair moves on by four bytes.
      i += 2;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return err(std::string(kDecodeError));
    }
    append_utf8(out, u);
  }
  return out;
}

// A reply that names no charset is read as UTF-8, and invalid UTF-8 is an error. An unlisted label
// fails as well, even when the body is plain ASCII.
Result<std::string> decode_body(std::string_view bytes, const std::optional<std::string>& charset) {
  std::string label = charset.value_or("utf-8");
  if (is_one_of(label, {"utf-8", "utf8", "unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "x-unicode20utf8"})) {
    if (!is_valid_utf8(bytes)) return err(std::string(kDecodeError));
    return std::string(bytes);
  }
  if (is_one_of(label, {"us-ascii", "ascii", "ansi_x3.4-1968", "iso-8859-1", "iso8859-1", "iso_8859-1", "latin1",
                        "l1", "iso-ir-100", "csisolatin1", "ibm819", "cp819", "windows-1252", "cp1252",
                        "x-cp1252"})) {
    std::string out;
    // The bytes must be unsigned for the range test and the table index. 0x80 takes entry 0,
    // U+20AC; 0xE9 lies outside the table and becomes U+00E9 directly.
    for (unsigned char c : bytes) {
      if (c >= 0x80 && c <= 0x9F) append_utf8(out, kWindows1252High[c - 0x80]);
      else append_utf8(out, c);
    }
    return out;
  }
  // A bare "utf-16" is read as little-endian.
  if (is_one_of(label, {"utf-16le", "utf-16"})) return decode_utf16(bytes, false);
  if (label == "utf-16be") return decode_utf16(bytes, true);
  return err(std::string(kDecodeError));  // a charset we cannot read
}

}  // namespace

std::optional<std::string> HttpReply::header(std::string_view name) const { return http::find_header(headers, name); }

// Walks the parameters after the media type and returns the first charset in lower case:
// `text/html; q=1; Charset="UTF-8"` gives "utf-8".
std::optional<std::string> HttpReply::charset() const {
  auto type = header("content-type");
  if (!type) return std::nullopt;
  std::string_view rest = *type;
  std::size_t semi = rest.find(';');
  while (semi != std::string_view::npos) {
    rest.remove_prefix(semi + 1);
    // Found before the checks below, so a `continue` moves on to the next parameter. At the last
    // one it is npos, substr takes all that is left and the loop ends.
    semi = rest.find(';');
    std::string_view param = http::trim_ows(rest.substr(0, semi));
    std::size_t eq = param.find('=');
    if (eq == std::string_view::npos) continue;
    if (ascii_lower(http::trim_ows(param.substr(0, eq))) != "charset") continue;
    std::string_view value = http::trim_ows(param.substr(eq + 1));
    // Quotes go only as a pair; the size test keeps a single quote character from counting as both
    // ends.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return ascii_lower(value);
  }
  return std::nullopt;
}

// An incomplete body is never decoded: body_error wins even when some bytes arrived. Status and
// headers remain readable.
Result<std::string> HttpReply::text() const {
  if (body_error) return err(*body_error);
  return decode_body(body, charset());
}

// ---- The client ----------------------------------------------------------------------

struct HttpClient::Impl {
  // One handle serves every send of this client, which keeps connections open between requests.
  // libcurl does not allow two threads to use a handle at once.
  CURL* curl = nullptr;
  HttpClientOptions options;
  std::string ca_bundle;  // system CAs plus the extra file, when one is set
  std::vector<std::string> secrets;  // proxy credentials

  ~Impl() {
    // Null when build gave up before or at curl_easy_init.
    if (curl) curl_easy_cleanup(curl);
  }
};

namespace {

// The state of one transfer, shared with libcurl's callbacks.
struct Transfer {
  const HttpClientOptions* options = nullptr;
  // Limits the head first, then the body; on_header moves it and on_progress checks it.
  std::chrono::steady_clock::time_point deadline;
  bool head_done = false;        // the final head has arrived
  bool redirect_pending = false; // a 3xx head whose Location libcurl will follow
  bool timed_out = false;
  CURL* curl = nullptr;
  HttpReply reply;
};

// Must return the full line size, because libcurl aborts the transfer on any other number.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  long code = 0;
  if (!curl::take_head_line(t->curl, line, t->reply.headers, code)) return line.size();
  // A redirect code without a Location is a final reply, and so is a 304.
  const bool redirect =
      (code == 301 || code == 302 || code == 303 || code == 307 || code == 308) && t->reply.header("location");
  const auto now = std::chrono::steady_clock::now();
  if (redirect) {
    t->redirect_pending = true;
    // Each hop gets a fresh head_timeout. With 10 redirects allowed, up to eleven heads may each
    // use that time.
    t->deadline = now + t->options->head_timeout;
  } else {
    t->redirect_pending = false;
    t->head_done = true;
    // on_body does not extend this, so it limits the whole body and not the pause between two
    // pieces.
    t->deadline = now + t->options->body_timeout;
  }
  return line.size();
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  // The bytes are still reported as taken; a smaller number would end the transfer before the
  // redirect is followed.
  if (t->redirect_pending) return size * count;  // the body of a redirect is not the reply
  t->reply.body.append(data, size * count);
  return size * count;
}

// libcurl calls this about once a second even when nothing moves, so a stalled transfer ends too,
// perhaps a little after its deadline. A result other than 0 aborts it.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (std::chrono::steady_clock::now() >= t->deadline) {
    t->timed_out = true;
    return 1;
  }
  return 0;
}

std::string with_url(std::string_view kind, const std::string& url) {
  return std::string(kind) + " for url (" + url + ")";
}

}  // namespace

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The moves and the destructor stand below Impl because unique_ptr needs the complete type to
// destroy it. A moved-from client has no Impl, so send and secrets must not be called on it.
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

namespace {

// The password of a proxy address, and user:password as Basic authorisation carries it.
void add_proxy_secrets(std::string_view address, std::vector<std::string>& out) {
  if (address.empty()) return;
  std::string text(address);
  // A proxy may be written without a scheme, as in "proxy:8080"; parse_url gets the "http" that
  // libcurl would assume.
  if (text.find("://") == std::string::npos) text = "http://" + text;
  auto parsed = url::parse_url(text);
  if (!parsed.ok() || parsed->password.empty()) return;
  std::string password = url::percent_decode(parsed->password);
  // Kept both as written and decoded, since "p%40ss" in the address is "p@ss" elsewhere.
  out.push_back(parsed->password);
  out.push_back(password);
  // Base64 of the password alone does not occur inside base64 of "user:password" in general, so
  // the joined text needs its own entry.
  out.push_back(base64_standard(url::percent_decode(parsed->username) + ":" + password));
}

}  // namespace

const std::vector<std::string>& HttpClient::secrets() const { return impl_->secrets; }

// curl::init_once has to come before the first handle. Every failure is the same "builder error",
// and the unique_ptr then frees whatever the Impl already holds.
Result<HttpClient> HttpClient::build(const HttpClientOptions& options) {
  curl::init_once();
  auto impl = std::make_unique<HttpClient::Impl>();
  impl->options = options;
  if (options.proxy == HttpProxyMode::custom) {
    add_proxy_secrets(options.proxy_url, impl->secrets);
  } else if (options.proxy == HttpProxyMode::system) {
    // The same variables libcurl looks at in system mode, in both spellings; unset ones are
    // skipped, and an address without a password adds nothing.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      if (const char* value = std::getenv(name)) add_proxy_secrets(value, impl->secrets);
  }
  impl->curl = curl_easy_init();
  if (!impl->curl) return err("builder error");
  // Without an extra CA file this is an empty string, and send then leaves libcurl's own CAs in
  // place.
  auto bundle = curl::ca_bundle_with(options.extra_ca_file);
  if (!bundle.ok()) return err("builder error");
  impl->ca_bundle = std::move(bundle).value();
  return HttpClient(std::move(impl));
}

// A success means that a final head arrived, whatever its status: a 404 or a body that broke off
// is still a reply. Callers look at status and at body_error, or let text() report the latter.
Result<HttpReply> HttpClient::send(const HttpRequest& request) {
  Impl& c = *impl_;
  auto parsed = url::parse_url(request.url);
  if (!parsed.ok() || (parsed->scheme != "http" && parsed->scheme != "https")) return err("builder error");
  parsed->fragment.reset();  // never sent
  const std::string href = parsed->serialize();
  // Checked before the handle is touched. Header values with a CR or LF are refused, since a line
  // break would begin another header line.
  if (!http::is_token(request.method)) return err("builder error");
  for (const auto& [name, value] : request.headers)
    if (!http::is_token(name) || !http::is_header_value(value)) return err("builder error");

  CURL* h = c.curl;
  curl_easy_reset(h);  // keeps the connection cache of this client
  // libcurl gets this object's address for its callbacks. That holds because curl_easy_perform
  // returns before `t` goes out of scope.
  Transfer t;
  t.options = &c.options;
  t.curl = h;
  // Starts before the connection is made, so name lookup, connecting, TLS and sending the body all
  // count towards head_timeout.
  t.deadline = std::chrono::steady_clock::now() + c.options.head_timeout;

  curl::HeaderList headers;
  bool has_content_type = false;
  for (const auto& [name, value] : request.headers) {
    if (ascii_lower(name) == "content-type") has_content_type = true;
    headers.add_field(name, value);
  }
  headers.add("Expect:");  // no 100-continue round trip
  // libcurl would label every POST body as a form; only the caller names a body's type.
  if (!has_content_type && (request.body || request.method == "POST")) headers.add("Content-Type:");

  curl_easy_setopt(h, CURLOPT_URL, href.c_str());
  // Keeps libcurl from using signals for its timeouts, which does not suit a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects have their own protocol list, which keeps a Location from leading to another scheme.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  // Without this, the proxy's reply to CONNECT would reach on_header as well, and its 200 would be
  // taken for the final head.
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // libcurl keeps the pointer and copies nothing, so `headers` must live until the transfer is
  // over.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl::set_callbacks(h, &on_header, &on_body, &on_progress, &t);
  if (c.options.proxy == HttpProxyMode::none) {
    // An empty proxy string turns proxies off, including those named in the environment; leaving
    // the option unset would not.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  } else if (c.options.proxy == HttpProxyMode::custom) {
    curl_easy_setopt(h, CURLOPT_PROXY, c.options.proxy_url.c_str());
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");  // overrides NO_PROXY from the environment
  }  // system: libcurl reads the proxy environment variables itself
  // Borrowed: the bytes belong to the Impl, which also owns the handle and outlives the transfer.
  curl_blob ca{};
  curl::trust_ca_bundle(h, ca, c.ca_bundle, curl::CaCopy::borrowed, /*for_proxy=*/true);
  curl::set_method_and_body(h, request.method, request.body);

  const CURLcode rc = curl_easy_perform(h);
  // The handle outlives this call but `headers` does not, so the list is detached before it is
  // freed.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  if (rc == CURLE_OK) {
    // A transfer can end without an error and still have brought no final head, and then there is
    // no reply to return.
    if (!t.head_done) return err(with_url("error sending request", href));
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    t.reply.status = static_cast<int>(code);
    return std::move(t.reply);
  }
  if (!t.head_done) {
    // redirect_pending stays set until the next head arrives, so a failed connection or a timeout
    // on the way to the new address is reported as a redirect error too.
    if (rc == CURLE_TOO_MANY_REDIRECTS || t.redirect_pending) return err(with_url("error following redirect", href));
    if (rc == CURLE_URL_MALFORMAT || rc == CURLE_BAD_FUNCTION_ARGUMENT || rc == CURLE_OUT_OF_MEMORY)
      return err(with_url("builder error", href));
    if (rc == CURLE_READ_ERROR || rc == CURLE_SEND_FAIL_REWIND)
      return err(with_url("request or response body error", href));
    return err(with_url("error sending request", href));
  }
  // The head arrived; the body broke off, timed out or could not be read.
  long code = 0;
  // The status came with the head, so it is still known here.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  t.reply.status = static_cast<int>(code);
  // The bytes received so far stay in reply.body, but text() returns this error instead of them.
  t.reply.body_error = std::string(kDecodeError);
  return std::move(t.reply);
}

// ---- Status texts and redaction -----------------------------------------------------

std::optional<std::string_view> reason_phrase(int status) {
  // Codes without an entry, such as 306 or 599, give nullopt, and status_text supplies a
  // placeholder.
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return std::nullopt;
  }
}

// 404 gives "404 Not Found"; 599 gives "599 <unknown status code>".
std::string status_text(int status) {
  auto phrase = reason_phrase(status);
  return std::to_string(status) + " " + std::string(phrase ? *phrase : "<unknown status code>");
}

// Looks for each secret in five forms: as it is, form-encoded, percent-encoded, JSON-escaped and
// in base64. A secret thus disappears from a URL, a form body or a JSON text alike.
std::string redact_secrets(std::string_view text, const std::vector<std::string>& secrets) {
  std::vector<std::string> forms;
  for (const std::string& secret : secrets) {
    // Shorter texts cannot be told from ordinary words; real tokens, secrets and codes are
    // far longer.
    if (secret.size() < kMinRedactedBytes) continue;
    // The JSON text comes with its quotes, which are cut off below, as the secret may stand in the
    // middle of a longer string.
    std::string escaped = to_json_text(Json(secret));
    for (std::string form : {secret, url::form_urlencode_component(secret),
                             url::percent_encode(secret, url::EncodeSet::kComponent), escaped.substr(1, escaped.size() - 2),
                             base64_standard(secret)})
      if (!form.empty()) forms.push_back(std::move(form));
  }
  // One pass, longest form first at each place, so no shorter form leaves a piece of a
  // longer one behind and nothing is looked for inside a replacement.
  std::sort(forms.begin(), forms.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  std::string out;
  out.reserve(text.size());
  // With the forms "abcdef" and "abcd", the text "xabcdefy" gives "x", then kRedacted, then "y":
  // the match at 1 moves `at` to 7.
  for (std::size_t at = 0; at < text.size();) {
    auto hit = std::find_if(forms.begin(), forms.end(), [&](const std::string& f) { return text.substr(at).starts_with(f); });
    if (hit == forms.end()) {
      out.push_back(text[at++]);
      continue;
    }
    out += kRedacted;
    // Forms are never empty, so this always moves forward; an empty one would match everywhere and
    // the loop would not end.
    at += hit->size();
  }
  return out;
}

// Joins the request's secrets with the client's proxy secrets, as an error text may carry either.
// The joined copies are passed to wipe before returning.
std::string redact_secrets(std::string_view text, const HttpClient& client, const HttpRequest& request) {
  std::vector<std::string> all = request.secrets;
  all.insert(all.end(), client.secrets().begin(), client.secrets().end());
  std::string out = redact_secrets(text, all);
  for (auto& secret : all) wipe(secret);
  return out;
}

}  // namespace ardun

namespace ardun::http {

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // Line ends are trimmed at the back only. The blank line "\r\n" that closes a head thus becomes
  // empty, which curl::take_head_line relies on.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Used for methods and header names: an empty name, a space, a colon or a byte above 0x7F is
// refused.
bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    const bool token_char = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                            std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    if (!token_char) return false;
  }
  return true;
}

bool is_header_value(std::string_view s) {
  // Tab is the one control character let through; CR and LF are refused. Bytes from 0x80 up pass,
  // which needs the unsigned type, and so does an empty value.
  for (unsigned char c : s)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  return true;
}

// The first match wins when a name occurs more than once. The value is returned as a copy,
// independent of the list.
std::optional<std::string> find_header(const std::vector<std::pair<std::string, std::string>>& headers,
                                       std::string_view name) {
  const std::string lower = ascii_lower(name);
  for (const auto& [key, value] : headers)
    if (ascii_lower(key) == lower) return value;
  return std::nullopt;
}

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  // Nineteen digits at most, leading zeros included: 9999999999999999999 still fits 64 bits, whose
  // limit is 18446744073709551615, so the sum below cannot overflow.
  if (value.empty() || value.size() > 19) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : value) {
    // Signs, spaces and lists such as "10, 10" are refused rather than read in part.
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

}  // namespace ardun::http
