/*
 * Answers a page request with an HTML document that carries the sender script inline. Consent is
 * read under the state lock, which is released before anything is built. The script's placeholders
 * are then filled from the configuration, and one nonce ties the script tag to the security
 * policy. A refused request gets a default-constructed response.
 */
#include "analytics/analytics_page.hpp"

#include "analytics/analytics_service.hpp"
#include "common/json.hpp"
#include "common/random.hpp"
#include "core/app.hpp"

namespace ardun {

extern const char* const kSenderPageScriptText;  // generated from sender_page_script.js

namespace {

// The search resumes behind the inserted text, so a replacement that contains the placeholder is
// not expanded again. The pattern must not be empty, since an empty one matches at every position
// and the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

bool consent_given(App& app) {
  AnalyticsService* service = get_analytics_service(app);
  if (!service) return false;
  auto guard = service->state_lock.lock();
  return guard.ok() && service->record.enabled;
}

}  // namespace

std::string_view sender_page_script() { return kSenderPageScriptText; }

SchemeResponse serve_analytics_page(App& app, std::string_view path) {
  const bool enabled = consent_given(app);
  // Without a question mark, find gives npos and substr keeps the whole path; "/index.html?v=1"
  // becomes "/index.html".
  const std::string_view bare = path.substr(0, path.find('?'));
  if (!enabled || bare != "/index.html") return SchemeResponse{};

  const AppConfig& config = app.config();
  const std::string nonce = random_alphanumeric(32);
  OrderedJson page_config = OrderedJson::object();
  page_config["measurement_id"] = config.analytics_measurement_id;
  page_config["test"] = false;
  std::string script(sender_page_script());
  // Values go in as JSON text, so a string brings its own quotes and escapes.
  replace_all(script, "__ARDUN_ANALYTICS_CONFIG__", to_json_text(page_config));
  replace_all(script, "__ARDUN_ANALYTICS_AUDIT__", "");
  replace_all(script, "__ARDUN_ANALYTICS_TAG_ORIGIN__", to_json_text(Json(config.analytics_tag_origin)));
  replace_all(script, "__ARDUN_ANALYTICS_PAGE_LOCATION__", to_json_text(Json(config.site_base + "/desktop")));

  SchemeResponse r;
  r.status = 200;
  r.body = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Ardun Analytics</title><script nonce=\"" + nonce +
           "\">" + script + "</script></head><body></body></html>";
  const std::string collect = "https://*." + config.analytics_collection_domain;
  const std::string policy = "default-src 'none'; script-src 'nonce-" + nonce + "' " + config.analytics_tag_origin +
                             "; connect-src " + config.analytics_tag_origin + " " + collect + "; img-src " + collect +
                             "; base-uri 'none'; form-action 'none'; frame-src 'none'; object-src 'none'";
  r.headers = {{"Content-Type", "text/html; charset=utf-8"},
               {"Cache-Control", "no-store"},
               {"Referrer-Policy", "no-referrer"},
               {"Content-Security-Policy", policy}};
  return r;
}

}  // namespace ardun
