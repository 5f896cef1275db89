/*
 * Prepares libcurl easy handles and reads reply heads for the HTTP clients. The header list, the
 * request body and a borrowed CA bundle reach libcurl as pointers, so their owners must live until
 * the transfer ends. While it runs, take_head_line gets the raw head lines one by one, starts the
 * list again at a status line and leaves ordinary fields to add_header_line.
 */
#include "common/curl_support.hpp"

#include <fstream>
#include <mutex>
#include <sstream>

#include "common/http_client.hpp"

namespace ardun::curl {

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

}  // namespace

void init_once() {
  std::call_once(g_curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Result<std::string> ca_bundle_with(const std::string& extra_ca_file) {
  if (extra_ca_file.empty()) return std::string();
  init_once();
  ARDUN_ASSIGN(std::string extra, read_file(extra_ca_file));
  CURL* probe = curl_easy_init();
  if (!probe) return err("cannot set up libcurl");
  std::string bundle;
  char* system_bundle = nullptr;
  // A CA blob takes the place of libcurl's default CA file, so that file's contents have to go
  // into the bundle as well. The path is null when libcurl has no default file.
  curl_easy_getinfo(probe, CURLINFO_CAINFO, &system_bundle);
  if (system_bundle) {
    auto sys = read_file(system_bundle);
    if (sys.ok()) bundle = *sys + "\n";
  }
  curl_easy_cleanup(probe);
  return bundle + extra;
}

void trust_ca_bundle(CURL* h, curl_blob& blob, const std::string& bundle, CaCopy copy, bool for_proxy) {
  if (bundle.empty()) return;
  blob.data = const_cast<char*>(bundle.data());
  blob.len = bundle.size();
  blob.flags = copy == CaCopy::copied ? CURL_BLOB_COPY : CURL_BLOB_NOCOPY;
  curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
  if (for_proxy) curl_easy_setopt(h, CURLOPT_PROXY_CAINFO_BLOB, &blob);
}

// Appending returns the head of the list, usually the same pointer. Releasing it first keeps reset
// from freeing the very list it is given.
void HeaderList::add(const std::string& line) { list_.reset(curl_slist_append(list_.release(), line.c_str())); }

void HeaderList::add_field(const std::string& name, const std::string& value) {
  add(value.empty() ? name + ";" : name + ": " + value);
}

void set_callbacks(CURL* h, curl_write_callback on_header, curl_write_callback on_body,
                   curl_xferinfo_callback on_progress, void* user) {
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, user);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, user);
  if (!on_progress) return;
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, user);
  // The progress callback stays uncalled while NOPROGRESS has its default of 1.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
}

bool take_head_line(CURL* h, std::string_view line, std::vector<std::pair<std::string, std::string>>& headers,
                    long& code) {
  if (line.starts_with("HTTP/")) {
    // Each redirect or 1xx reply brings its own head, so the fields of the one before must go.
    headers.clear();
    return false;
  }
  if (!http::trim_ows(line).empty()) {
    add_header_line(headers, line);
    return false;
  }
  code = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  return code < 100 || code >= 200;  // a 1xx head: the real one follows
}

bool add_header_line(std::vector<std::pair<std::string, std::string>>& headers, std::string_view line) {
  if (line.empty()) return false;
  // A folded line: "X-A: one" followed by "  two" gives the value "one two".
  if ((line.front() == ' ' || line.front() == '\t') && !headers.empty()) {
    headers.back().second += " " + std::string(http::trim_ows(line));
    return false;
  }
  // The first colon splits, so a value may hold colons itself; a line without one is dropped.
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  headers.emplace_back(std::string(http::trim_ows(line.substr(0, colon))),
                       std::string(http::trim_ows(line.substr(colon + 1))));
  return true;
}

void set_method_and_body(CURL* h, const std::string& method, const std::optional<std::string>& body) {
  if (method == "GET" && !body) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD" && !body) {
    // Naming HEAD through CUSTOMREQUEST instead would leave libcurl waiting for a body that never
    // comes.
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    if (body || method == "POST") {
      const char* data = body ? body->data() : "";
      const std::size_t size = body ? body->size() : 0;
      // With an explicit size the body may hold NUL bytes; otherwise libcurl would measure it as a
      // C string.
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, data);
    }
    // POSTFIELDS makes the request a POST, so another method, such as PUT or a GET with a body,
    // puts its own name over that.
    if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
}

}  // namespace ardun::curl
