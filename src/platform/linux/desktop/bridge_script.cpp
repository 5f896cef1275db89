#include "platform/linux/desktop/desktop_host.hpp"
#include "platform/bridge_script.hpp"

namespace ardun::platform::linux_desktop {

// Injected at document start into the top frame of "main" and "quick-add" only.
// Messages to native: {kind:"invoke", id, cmd, args}, {kind:"listen"|"unlisten", name}.
// Messages from native arrive through __ardunReceive as JSON text:
// {kind:"reply", id, ok, value|error} and {kind:"event", name, payload}.
const std::string kBridgeScript = platform::bridge_page_script(R"JS(
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.ardun;
  if (!channel) return;
  const post = (message) => channel.postMessage(JSON.stringify(message));
  const bridge = createBridge(post, post);
  Object.defineProperty(window, '__ardunReceive', { value: bridge.receive, writable: false, configurable: false });
  bridge.publish();
)JS");

std::string bridge_delivery_script(const std::string& message_json) {
  return "window.__ardunReceive(" + Json(message_json).dump(-1, ' ', true, Json::error_handler_t::replace) + ");";
}

}  // namespace ardun::platform::linux_desktop
