/*
 * Checks, stores and loads the proxy choice for Google calls, kept as a small JSON text in the
 * credential store. Saving is strict and returns an error for bad input, while loading falls back
 * to a default GoogleProxyConfig when the entry is absent or unreadable. A saved change also drops
 * the cached access token.
 */
#include "google_tasks/proxy_setting.hpp"

#include <utility>

#include "common/text.hpp"
#include "common/url.hpp"
#include "google_tasks/account_state.hpp"
#include "google_tasks/credential_store.hpp"
#include "core/app.hpp"

namespace ardun {

Result<std::string> normalize_proxy_url(std::string_view address) {
  std::string_view trimmed = trim_unicode_white_space(address);
  if (trimmed.empty()) return err(std::string(kProxyUrlMissingText));
  std::string text(trimmed);
  if (!text.starts_with("http://") && !text.starts_with("https://")) text = "http://" + text;
  if (!url::parse_url(text).ok()) return err(std::string(kProxyUrlInvalidText));
  return text;
}

Result<GoogleProxyConfig> prepare_proxy_config(const GoogleProxyConfig& entered) {
  std::string mode(trim_unicode_white_space(entered.mode));
  // These modes use no address, so whatever was entered is dropped unchecked and an empty url is
  // stored.
  if (mode == "none" || mode == "system") return GoogleProxyConfig{mode, ""};
  if (mode == "custom") {
    ARDUN_ASSIGN(std::string normalised, normalize_proxy_url(entered.url));
    return GoogleProxyConfig{mode, normalised};
  }
  return err(std::string(kProxyModeInvalidText));
}

std::string serialize_proxy_config(const GoogleProxyConfig& config) {
  OrderedJson j;
  j["mode"] = config.mode;
  j["url"] = config.url;
  return to_json_text(j);
}

GoogleProxyConfig parse_stored_proxy_config(std::string_view text) {
  // With exceptions off, malformed text yields a discarded value, which is not an object and so
  // gives the default.
  Json j = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return {};
  auto mode = j.find("mode");
  auto url = j.find("url");
  // Both members must be present as strings; one alone is not used. The mode's value is not
  // checked here.
  if (mode == j.end() || url == j.end() || !mode->is_string() || !url->is_string()) return {};
  return GoogleProxyConfig{mode->get<std::string>(), url->get<std::string>()};
}

GoogleProxyConfig load_proxy_config(App& app) {
  auto entry = open_credential_entry(kProxyConfigEntry);
  if (!entry.ok()) return {};
  auto text = read_credential(app.platform().credentials, *entry);
  // Two cases are told apart by the store, a failed read and an absent entry, and both end in the
  // default.
  if (!text.ok() || !text->has_value()) return {};
  return parse_stored_proxy_config(**text);
}

const json::Record<GoogleProxyConfig>& google_proxy_config_record() {
  using R = GoogleProxyConfig;
  // Both fields are required, unlike the optional ones of the claims record in the sign-in.
  static const json::Record<R> r{"GoogleProxyConfig",
                                 {
                                     json::required_text("mode", &R::mode),
                                     json::required_text("url", &R::url),
                                 }};
  return r;
}

OrderedJson proxy_config_json(const GoogleProxyConfig& config) {
  OrderedJson j = OrderedJson::object();
  j["mode"] = config.mode;
  j["url"] = config.url;
  return j;
}

Result<GoogleProxyConfig> save_proxy_config(App& app, GoogleTasksState& state, const GoogleProxyConfig& entered) {
  // Validation comes before the store is touched, so a rejected entry leaves the old setting and
  // the cached token as they were.
  ARDUN_ASSIGN(GoogleProxyConfig config, prepare_proxy_config(entered));
  ARDUN_ASSIGN(auto entry, open_credential_entry(kProxyConfigEntry));
  ARDUN_TRY(write_credential_plain(app.platform().credentials, entry, serialize_proxy_config(config)));
  // The cached token was obtained over the old route; the next call refreshes over the new one.
  ARDUN_TRY(invalidate_cached_access_token(state));
  // The caller gets the normalised form that was stored, which may differ from what was entered.
  return config;
}

}  // namespace ardun
