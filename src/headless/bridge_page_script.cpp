#include "headless/frontend_server.hpp"

namespace ardun::headless {

// Served as /__bridge.js and loaded by index.html before the bundle, so `window.ardun`
// exists before the page's scripts run, as in the desktop web view. It speaks the desktop
// bridge's messages over a WebSocket to this host:
//   to the host:   {kind:"invoke", id, cmd, args}, {kind:"listen"|"unlisten", name}
//   from the host: {kind:"reply", id, ok, value|error}, {kind:"event", name, payload}
// The token and the window label come from the page's own address (?token=...&window=...).
// Messages wait until the socket is open; when it opens the page hears
// `ardun-bridge-ready`; when it closes every outstanding call is rejected.
const char* const kBridgePageScript = R"JS((() => {
  if (window.ardun) return;
  const query = new URLSearchParams(location.search);
  const token = query.get('token') || '';
  const label = query.get('window') || 'main';
  const address = 'ws://' + location.host + '/__bridge?token=' + encodeURIComponent(token) +
    '&window=' + encodeURIComponent(label);
  const socket = new WebSocket(address);
  const waiting = [];
  const pending = new Map();
  const listeners = new Map();
  let open = false;
  let closed = false;
  let nextCall = 1;
  let nextListener = 1;
  const post = (message) => {
    if (closed) throw 'bridge connection closed';
    const text = JSON.stringify(message);
    if (open) socket.send(text); else waiting.push(text);
  };
  socket.addEventListener('open', () => {
    open = true;
    for (const text of waiting.splice(0)) socket.send(text);
    window.dispatchEvent(new Event('ardun-bridge-ready'));
  });
  socket.addEventListener('close', () => {
    closed = true;
    open = false;
    waiting.length = 0;
    for (const p of pending.values()) p.reject('bridge connection closed');
    pending.clear();
  });
  socket.addEventListener('message', (e) => {
    let m;
    try { m = JSON.parse(e.data); } catch (err) { return; }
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
        try { cb(m.payload); } catch (err) { setTimeout(() => { throw err; }); }
      }
    }
  });
  const api = {
    invoke(cmd, args) {
      return new Promise((resolve, reject) => {
        const id = nextCall++;
        pending.set(id, { resolve, reject });
        try {
          post({ kind: 'invoke', id, cmd: String(cmd), args: args === undefined || args === null ? {} : args });
        } catch (err) {
          pending.delete(id);
          reject(String(err));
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
      try { post({ kind: 'listen', name }); } catch (err) {}
      let active = true;
      return () => {
        if (!active) return;
        active = false;
        set.delete(id);
        if (set.size === 0) listeners.delete(name);
        try { post({ kind: 'unlisten', name }); } catch (err) {}
      };
    },
  };
  Object.defineProperty(window, 'ardun', { value: Object.freeze(api), writable: false, configurable: false, enumerable: true });
})();
)JS";

}  // namespace ardun::headless
