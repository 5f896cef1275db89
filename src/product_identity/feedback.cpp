/*
 * Checks a feedback document, posts it to the site and reduces the reply to one fixed set of
 * members. Nothing is sent until `check_document` has passed the whole document; its errors are
 * short codes, not sentences. Failures before a reply arrives come back as an error, while a
 * refusal by the site is an ordinary result with `success` false. The reply is read through
 * `member`, so a malformed body leads to the fallback codes rather than a failure.
 */
#include "product_identity/feedback.hpp"

#include <initializer_list>
#include <limits>

#include "common/json_reader.hpp"
#include "common/text.hpp"
#include "core/app.hpp"
#include "core/maker_site_client.hpp"

namespace ardun {

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// True for an empty object: this finds only unknown keys, and required ones are tested by the
// caller.
bool keys_within(const Json& object, std::initializer_list<std::string_view> allowed) {
  for (const auto& [key, value] : object.items()) {
    bool known = false;
    for (auto a : allowed) known = known || key == a;
    if (!known) return false;
  }
  return true;
}

// Unicode scalar values after trimming White_Space; the text is valid UTF-8 (it came
// out of the JSON reader).
std::size_t trimmed_length(std::string_view text) {
  std::string_view t = trim_unicode_white_space(text);
  std::size_t n = 0;
  // Counts each byte that is not a UTF-8 continuation byte (10xxxxxx). "é" is C3 A9: C3 counts and
  // A9 does not, giving 1.
  for (unsigned char c : t) n += (c & 0xC0) != 0x80;
  return n;
}

// Limits are inclusive and count characters after trimming, not bytes. A title of "  ab  " has
// length 2 and fails the minimum of 3.
struct TextRule {
  const char* key;
  bool required;
  std::size_t min, max;
};

constexpr TextRule kTextRules[] = {
    {"title", true, 3, 120},
    {"message", true, 10, 8000},
    {"stepsToReproduce", false, 0, 2000},
    {"expectedBehavior", false, 0, 1000},
    {"actualBehavior", false, 0, 1000},
};

Error invalid_fields() { return err("INVALID_FIELDS"); }

// The order of the tests decides which code is reported: unknown top-level keys come before any
// bad value, and the text fields before `app` and `contact`.
Status check_document(const Json& doc, std::string_view app_version) {
  if (!doc.is_object()) return invalid_fields();
  if (!keys_within(doc, {"schemaVersion", "category", "clientRequestId", "title", "message", "stepsToReproduce",
                         "expectedBehavior", "actualBehavior", "app", "contact"}))
    return err("UNKNOWN_FIELDS");
  auto schema = doc.find("schemaVersion");
  // The type is tested first because a floating-point 1.0 would compare equal to 1.
  if (schema == doc.end() || !schema->is_number_integer() || *schema != 1) return invalid_fields();
  auto category = doc.find("category");
  if (category == doc.end() || !category->is_string() ||
      !(*category == "bug" || *category == "suggestion" || *category == "other"))
    return invalid_fields();
  auto request_id = doc.find("clientRequestId");
  if (request_id == doc.end() || !request_id->is_string() || !is_client_request_id(request_id->get_ref<const std::string&>()))
    return invalid_fields();
  for (const TextRule& rule : kTextRules) {
    auto it = doc.find(rule.key);
    if (it == doc.end()) {
      if (rule.required) return invalid_fields();
      continue;
    }
    if (!it->is_string()) return invalid_fields();  // an optional field may be absent, never null
    const std::string& text = it->get_ref<const std::string&>();
    const std::size_t length = trimmed_length(text);
    // The length ignores outer white space, but the control-character test covers the untrimmed
    // text, since that is what gets sent.
    if (length < rule.min || length > rule.max || has_forbidden_control_char(text)) return invalid_fields();
  }
  auto app = doc.find("app");
  if (app == doc.end() || !app->is_object()) return invalid_fields();
  if (!app_keys_known(*app)) return err("UNKNOWN_FIELDS");
  auto version = app->find("version");
  auto platform = app->find("platform");
  // A version or platform that is missing, of another type or different gives the same code. The
  // version must equal the caller's `app_version` exactly.
  if (version == app->end() || *version != std::string(app_version) || platform == app->end() || *platform != "windows")
    return err("INVALID_VERSION");
  if (auto contact = doc.find("contact"); contact != doc.end()) {
    if (!contact->is_object()) return invalid_fields();
    if (!contact_keys_known(*contact)) return err("UNKNOWN_FIELDS");
    auto can = contact->find("canContact");
    if (can != contact->end() && !can->is_boolean()) return invalid_fields();
    auto email = contact->find("email");
    if (email != contact->end()) {
      if (!email->is_string()) return invalid_fields();
      const std::string& e = email->get_ref<const std::string&>();
      // This limit is in bytes, unlike those of the text rules.
      if (e.size() > 254 || e.find('@') == std::string::npos || contains_whitespace(e)) return invalid_fields();
    }
    // Agreeing to contact requires an address; an address without agreement is accepted.
    if (can != contact->end() && *can == true && email == contact->end()) return invalid_fields();
  }
  return {};
}

// The header's whole seconds: an unsigned decimal with an optional "+", 0 raised to 1;
// anything else 60.
std::uint64_t feedback_retry_after(const std::optional<std::string>& header) {
  constexpr std::uint64_t kDefault = 60;
  if (!header) return kDefault;
  for (unsigned char c : *header)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return kDefault;
  std::string_view digits = *header;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return kDefault;
  std::uint64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return kDefault;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so `v * 10 + d` cannot wrap. At v = 1844674407370955161 a next
    // digit of 5 still fits the 64-bit maximum, while 6 makes the bound one lower and yields the
    // default.
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return kDefault;
    v = v * 10 + d;
  }
  return v == 0 ? 1 : v;
}

// Null for a missing key and for a value that is not an object, so callers can look into a reply
// of unknown shape without testing it first.
const Json* member(const Json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

}  // namespace

// Checks the 8-4-4-4-12 layout only: dashes at the four offsets and hex digits of either case
// elsewhere. For example, an id made wholly of zeros passes.
bool is_client_request_id(std::string_view t) {
  if (t.size() != 36) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? t[i] != '-' : !is_hex(t[i])) return false;
  }
  return true;
}

bool has_forbidden_control_char(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 1;
    auto c = decode_utf8_at(text, i, &len);
    if (!c) return true;
    // Tab, line feed and carriage return are allowed; the second range covers DEL and the C1
    // controls. Text that does not decode counts as forbidden.
    if ((*c < 32 && *c != 9 && *c != 10 && *c != 13) || (*c >= 127 && *c <= 159)) return true;
    i += len;
  }
  return false;
}

bool contains_whitespace(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 1;
    auto c = decode_utf8_at(text, i, &len);
    if (!c) return false;
    if (is_unicode_white_space(*c)) return true;
    // Steps over the whole character, so white space of several bytes, such as U+3000, is
    // recognised.
    i += len;
  }
  return false;
}

bool app_keys_known(const Json& app) { return keys_within(app, {"arch", "locale", "version", "platform"}); }
bool contact_keys_known(const Json& contact) { return keys_within(contact, {"canContact", "email"}); }

Result<OrderedJson> send_feedback(const AppConfig& config, std::string_view document, std::string_view app_version) {
  // The size in bytes is tested before parsing, so an oversized document costs no parsing work.
  if (document.size() > kFeedbackBodyLimit) return err("BODY_TOO_LARGE");
  // One strict reading: a key given twice would let the site act on a value never checked.
  auto parsed = json::read_text(document, json::any_unique);
  if (!parsed.ok()) return err("INVALID_JSON");
  ARDUN_TRY(check_document(*parsed, app_version));

  auto client = build_service_http_client(config, 20);
  if (!client.ok()) return err(std::string(kNetworkErrorCode));
  ServiceRequest request;
  request.method = "POST";
  request.url = config.site_base + "/api/feedback";
  request.header("Content-Type", "application/json; charset=utf-8");
  // The caller's own text is sent, not a new serialisation of the parsed value.
  request.body = std::string(document);
  auto reply = client->send(request);
  if (!reply.ok()) return err(std::string(kNetworkErrorCode));
  const int status = reply->status();
  const std::uint64_t retry_after = feedback_retry_after(reply->header("retry-after"));
  auto read = read_service_json_response(*reply);
  // An unreadable body becomes null instead of ending the call, because the status alone still
  // decides `code`, `retryAfter` and `retryable`.
  const Json body = read.ok() ? std::move(*read) : Json(nullptr);

  const Json* ok = member(body, "ok");
  const Json* id = member(body, "id");
  // The status is not enough: a 200 without `ok` true and a non-empty string id is reported as a
  // failure, with code HTTP_ERROR unless the body names one.
  const bool success = (status == 200 || status == 201) && ok && *ok == true && id && id->is_string() &&
                       !id->get_ref<const std::string&>().empty();
  const Json* error = member(body, "error");
  const Json* code = error ? member(*error, "code") : nullptr;
  const Json* request_id = error ? member(*error, "requestId") : nullptr;
  const Json* duplicate = member(body, "duplicate");

  OrderedJson result = OrderedJson::object();
  result["success"] = success;
  // A duplicate is reported only along with success; otherwise this is false whatever the body
  // says.
  result["duplicate"] = success && duplicate && duplicate->is_boolean() && duplicate->get<bool>();
  result["id"] = success ? OrderedJson(id->get<std::string>()) : OrderedJson(nullptr);
  if (success) result["code"] = nullptr;
  else if (code && code->is_string()) result["code"] = code->get<std::string>();
  else result["code"] = status == 429 ? "RATE_LIMITED" : "HTTP_ERROR";
  result["requestId"] = request_id && request_id->is_string() ? OrderedJson(request_id->get<std::string>()) : OrderedJson(nullptr);
  result["retryAfter"] = status == 429 ? OrderedJson(retry_after) : OrderedJson(nullptr);
  // Of the failures only 429 and 500 upwards are worth repeating; a 400 would meet the same
  // refusal.
  result["retryable"] = status == 429 || status >= 500;
  return result;
}

}  // namespace ardun
