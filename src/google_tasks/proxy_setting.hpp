#pragma once
// The proxy setting of every Google call: its checks, its stored text, reading and saving it.
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/json_reader.hpp"
#include "common/result.hpp"

namespace ardun {

class App;
struct GoogleTasksState;

struct GoogleProxyConfig {
  std::string mode = "system";  // "system", "none" or "custom"
  std::string url;              // the normalised address when mode is "custom", else empty
  bool operator==(const GoogleProxyConfig&) const = default;
};

inline constexpr std::string_view kProxyUrlMissingText = "请填写 HTTP 代理地址，例如 http://127.0.0.1:7890";
inline constexpr std::string_view kProxyUrlInvalidText = "代理地址格式不正确，例如 http://127.0.0.1:7890";
inline constexpr std::string_view kProxyModeInvalidText = "代理模式不正确";

// Trims, puts "http://" in front unless the text starts with "http://" or "https://",
// and checks that the result is a URL. Answers that text (not a re-serialised form).
Result<std::string> normalize_proxy_url(std::string_view address);
// The setting that a save stores for an entered one (trimmed mode and url; the url
// dropped unless custom, normalised when custom), or the refusal text.
Result<GoogleProxyConfig> prepare_proxy_config(const GoogleProxyConfig& entered);
// Compact JSON {"mode":…,"url":…}: the stored text and the commands' reply.
std::string serialize_proxy_config(const GoogleProxyConfig& config);
// Reads a stored text; anything but a JSON object with string members mode and url
// gives the default setting. Values are not validated again.
GoogleProxyConfig parse_stored_proxy_config(std::string_view text);
// The stored setting; the default when the entry is missing or the store cannot be read.
// One store read, without the credential-store mutex.
GoogleProxyConfig load_proxy_config(App& app);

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
