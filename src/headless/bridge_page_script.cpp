#include "headless/frontend_server.hpp"
#include "platform/bridge_script.hpp"

namespace ardun::headless {

// Served as /__bridge.js and loaded by index.html before the bundle, so `window.ardun`
// exists before the page's scripts run, as in the desktop web view. It speaks the desktop
// bridge's messages over a WebSocket to this host:
//   to the host:   {kind:"invoke", id, cmd, args}, {kind:"listen"|"unlisten", name}
//   from the host: {kind:"reply", id, ok, value|error}, {kind:"event", name, payload}
// The token and the window label come from the page's own address (?token=...&window=...).
// Messages wait until the socket is open; when it opens the page hears
// `ardun-bridge-ready`; when it closes every outstanding call is rejected.
const std::string kBridgePageScript = platform::bridge_page_script(R"JS(
  const query = new URLSearchParams(location.search);
  const token = query.get('token') || '';
  const label = query.get('window') || 'main';
  const address = 'ws://' + location.host + '/__bridge?token=' + encodeURIComponent(token) +
    '&window=' + encodeURIComponent(label);
  const socket = new WebSocket(address);
  const waiting = [];
  let open = false;
  let closed = false;
  const post = (message) => {
    if (closed) throw 'bridge connection closed';
    const text = JSON.stringify(message);
    if (open) socket.send(text); else waiting.push(text);
  };
  // Listening on a closed connection hears nothing, quietly.
  const notify = (message) => { try { post(message); } catch (err) {} };
  const bridge = createBridge(post, notify);
  socket.addEventListener('open', () => {
    open = true;
    for (const text of waiting.splice(0)) socket.send(text);
    window.dispatchEvent(new Event('ardun-bridge-ready'));
  });
  socket.addEventListener('close', () => {
    closed = true;
    open = false;
    waiting.length = 0;
    bridge.rejectAll('bridge connection closed');
  });
  socket.addEventListener('message', (e) => bridge.receive(e.data));
  bridge.publish();
)JS");

}  // namespace ardun::headless
