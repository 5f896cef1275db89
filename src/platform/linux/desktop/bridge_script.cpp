#include "platform/linux/desktop/desktop_host.hpp"

namespace ardun::platform::linux_desktop {

// Injected at document start into the top frame of "main" and "quick-add" only.
// Messages to native: {kind:"invoke", id, cmd, args}, {kind:"listen"|"unlisten", name}.
// Messages from native arrive through __ardunReceive as JSON text:
// {kind:"reply", id, ok, value|error} and {kind:"event", name, payload}.
const char* const kBridgeScript = R"JS((() => {
  if (window.ardun) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.ardun;
  if (!channel) return;
  const post = (message) => channel.postMessage(JSON.stringify(message));
  const pending = new Map();
  const listeners = new Map();
  let nextCall = 1;
  let nextListener = 1;
  const receive = (text) => {
    let m;
    try { m = JSON.parse(text); } catch (e) { return; }
    if (!m || typeof m !== 'object') return;
    if (m.kind === 'reply') {
      const p = pending.get(m.id);
      if (!p) return;
      pending.delete(m.id);
      if (m.ok) p.resolve(m.value); else p.reject(m.error);
    } else if (m.kind === 'event') {
      const set = listeners.get(m.name);
      if (!set) return;
      for (const cb of Array.from(set.values())) {
        try { cb(m.payload); } catch (e) { setTimeout(() => { throw e; }); }
      }
    }
  };
  const api = {
    invoke(cmd, args) {
      return new Promise((resolve, reject) => {
        const id = nextCall++;
        pending.set(id, { resolve, reject });
        try {
          post({ kind: 'invoke', id, cmd: String(cmd), args: args === undefined || args === null ? {} : args });
        } catch (e) {
          pending.delete(id);
          reject(String(e));
        }
      });
    },
    listen(name, callback) {
      if (typeof callback !== 'function') throw new TypeError('listen needs a callback');
      name = String(name);
      let set = listeners.get(name);
      if (!set) { set = new Map(); listeners.set(name, set); }
      const id = nextListener++;
      set.set(id, callback);
      post({ kind: 'listen', name });
      let active = true;
      return () => {
        if (!active) return;
        active = false;
        set.delete(id);
        if (set.size === 0) listeners.delete(name);
        post({ kind: 'unlisten', name });
      };
    },
  };
  Object.defineProperty(window, '__ardunReceive', { value: receive, writable: false, configurable: false });
  Object.defineProperty(window, 'ardun', { value: Object.freeze(api), writable: false, configurable: false, enumerable: true });
})();)JS";

std::string bridge_delivery_script(const std::string& message_json) {
  return "window.__ardunReceive(" + Json(message_json).dump(-1, ' ', true, Json::error_handler_t::replace) + ");";
}

}  // namespace ardun::platform::linux_desktop
