#include "google_tasks/proxy_setting.hpp"

#include <utility>

#include "google_tasks/account_state.hpp"
#include "google_tasks/credential_store.hpp"
#include "core/app.hpp"

namespace ardun {

const json::Record<GoogleProxyConfig>& google_proxy_config_record() {
  using R = GoogleProxyConfig;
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
  ARDUN_ASSIGN(GoogleProxyConfig config, prepare_proxy_config(entered));
  ARDUN_ASSIGN(auto entry, open_credential_entry(kProxyConfigEntry));
  ARDUN_TRY(write_credential_plain(app.platform().credentials, entry, serialize_proxy_config(config)));
  // The cached token was obtained over the old route; the next call refreshes over the new one.
  ARDUN_TRY(invalidate_cached_access_token(state));
  return config;
}

}  // namespace ardun
