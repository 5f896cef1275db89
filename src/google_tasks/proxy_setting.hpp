#pragma once
// Reading and saving the proxy setting of every Google call.
#include "common/json.hpp"
#include "common/json_reader.hpp"
#include "common/result.hpp"
#include "google_tasks/google_http.hpp"

namespace ardun {

class App;
struct GoogleTasksState;

// `config` of the save command: string members mode and url, both required, others
// ignored ("struct GoogleProxyConfig" in the reader's texts).
const json::Record<GoogleProxyConfig>& google_proxy_config_record();

// {"mode":…,"url":…} in that order.
OrderedJson proxy_config_json(const GoogleProxyConfig& config);

// Prepares the entered setting, stores it with a plain write and drops the cached access
// token, so the next Google call gets a token over the new route. Nothing is stored when
// the setting is refused; a poisoned token cache fails after the setting was stored.
Result<GoogleProxyConfig> save_proxy_config(App& app, GoogleTasksState& state, const GoogleProxyConfig& entered);

}  // namespace ardun
