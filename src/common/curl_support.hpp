#pragma once
// The libcurl plumbing that every HTTP client of ours shares: the one global set-up, the
// trusted CA bundle, request header lists, reply header lines and the method with its body.
#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace ardun::curl {

// curl_global_init, once per process, before the first handle.
void init_once();

// The system's CAs, a line break and the extra file's: what a client with an extra CA
// trusts. Empty when no extra file is named. Fails when libcurl cannot be set up or the
// extra file cannot be read.
Result<std::string> ca_bundle_with(const std::string& extra_ca_file);

// Who keeps the bundle's bytes while libcurl may read them.
enum class CaCopy {
  borrowed,  // the caller's string outlives the handle
  copied,    // libcurl takes a copy (the handle may outlive the client that built it)
};
// Trusts `bundle` on this handle, for the proxy's TLS too when `for_proxy`. Nothing when
// the bundle is empty (libcurl's own CAs).
void trust_ca_bundle(CURL* h, curl_blob& blob, const std::string& bundle, CaCopy copy, bool for_proxy);

// A request's header lines, in order.
class HeaderList {
 public:
  // One raw line ("Name: value", or "Name:" to drop a header libcurl would add).
  void add(const std::string& line);
  // One header; an empty value goes out as an empty header ("Name;" in libcurl's terms).
  void add_field(const std::string& name, const std::string& value);
  curl_slist* get() const { return list_.get(); }

 private:
  struct Free {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
  };
  std::unique_ptr<curl_slist, Free> list_;
};

// The transfer's callbacks, all handed `user`; no progress callback when `on_progress` is
// null.
void set_callbacks(CURL* h, curl_write_callback on_header, curl_write_callback on_body,
                   curl_xferinfo_callback on_progress, void* user);

// Takes one line that libcurl hands the header callback into `headers`: a status line
// starts them afresh, a 1xx head is passed over. Answers true at the blank end of a final
// head (or of a redirect's), with its status in `code`.
bool take_head_line(CURL* h, std::string_view line, std::vector<std::pair<std::string, std::string>>& headers,
                    long& code);

// One reply head line that is neither the status line nor the blank end: a field, or the
// continuation of the last one. Answers true when it added a field.
bool add_header_line(std::vector<std::pair<std::string, std::string>>& headers, std::string_view line);

// The method, and the body libcurl reads from `body` during the transfer (which must
// outlive it). A POST without a body still says so (Content-Length: 0); a HEAD asks for
// no body.
void set_method_and_body(CURL* h, const std::string& method, const std::optional<std::string>& body);

}  // namespace ardun::curl
