/*
 * Assembles the script that gives a page its `window.ardun` object, and writes the replies that
 * script reads. The page numbers each invoke and keeps its promise in `pending`; a reply with the
 * same id settles that promise and removes it, and a reply with an unknown id is ignored. Events
 * go to every callback listening under the name, channel messages to the one callback with that
 * id. A callback that throws has its error rethrown from a timer, so the remaining listeners still
 * run.
 */
#include "platform/bridge_script.hpp"

namespace ardun::platform {

namespace {

// Messages to the host: {kind:"invoke", id, cmd, args}, {kind:"listen"|"unlisten", name}.
// From the host also {kind:"channel", id, message}: one message on a channel that an
// argument {__channel__: id} (made by `channel(callback)`) passed.
const char* const kBridgeCore = R"JS(
  const createBridge = (post, notify) => {
    const pending = new Map();
    const listeners = new Map();
    const channels = new Map();
    let nextChannel = 1;
    let nextCall = 1;
    let nextListener = 1;
    const receive = (text) => {
      let m;
      try { m = JSON.parse(text); } catch (err) { return; }
      if (!m || typeof m !== 'object') return;
      if (m.kind === 'reply') {
        const p = pending.get(m.id);
        if (!p) return;
        pending.delete(m.id);
        if (m.ok) p.resolve(m.value); else p.reject(m.error);
      } else if (m.kind === 'channel') {
        const cb = channels.get(m.id);
        if (!cb) return;
        try { cb(m.message); } catch (err) { setTimeout(() => { throw err; }); }
      } else if (m.kind === 'event') {
        const set = listeners.get(m.name);
        if (!set) return;
        for (const cb of Array.from(set.values())) {
          try { cb(m.payload); } catch (err) { setTimeout(() => { throw err; }); }
        }
      }
    };
    const rejectAll = (reason) => {
      for (const p of pending.values()) p.reject(reason);
      pending.clear();
    };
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
      // A channel for a command argument: native code sends it messages while the
      // command runs. close() stops them from reaching the callback.
      channel(callback) {
        if (typeof callback !== 'function') throw new TypeError('channel needs a callback');
        const id = nextChannel++;
        channels.set(id, callback);
        return Object.freeze({ __channel__: id, close: () => { channels.delete(id); } });
      },
      listen(name, callback) {
        if (typeof callback !== 'function') throw new TypeError('listen needs a callback');
        name = String(name);
        let set = listeners.get(name);
        if (!set) { set = new Map(); listeners.set(name, set); }
        const id = nextListener++;
        set.set(id, callback);
        notify({ kind: 'listen', name });
        let active = true;
        return () => {
          if (!active) return;
          active = false;
          set.delete(id);
          if (set.size === 0) listeners.delete(name);
          notify({ kind: 'unlisten', name });
        };
      },
    };
    const publish = () => Object.defineProperty(window, 'ardun',
      { value: Object.freeze(api), writable: false, configurable: false, enumerable: true });
    return { receive, rejectAll, publish };
  };
)JS";

}  // namespace

// `transport` shares one function scope with the core, so it can call `createBridge` while neither
// leaks into the page's globals. The closing `})();` follows its last character directly, so the
// text must end where that can stand.
std::string bridge_page_script(std::string_view transport) {
  // The early return needs the enclosing function. It also keeps a second run away from `publish`,
  // which would throw on redefining a property that is not configurable.
  std::string script = "(() => {\n  if (window.ardun) return;";
  script += kBridgeCore;
  script += transport;
  script += "})();\n";
  return script;
}

// The id is written as a number because the page looks it up in a map keyed by numbers; a quoted
// id would match no call.
std::string bridge_reply_message(std::uint64_t id, const Result<OrderedJson>& answer) {
  std::string json;
  // One allocation then holds a large carried text. The envelope needs at most 61 bytes: 21 up to
  // the id, 20 digits, 19 up to the value and the closing brace.
  if (const auto* carried = answer.ok() ? carried_json_text(*answer) : nullptr) json.reserve(carried->size() + 64);
  json += R"({"kind":"reply","id":)" + std::to_string(id);
  if (answer.ok()) {
    json += R"(,"ok":true,"value":)";
    append_json_text(json, *answer);
  } else {
    // Going through a JSON value quotes and escapes the error text, so quotes or line breaks in it
    // cannot break the message.
    json += R"(,"ok":false,"error":)" + to_json_text(OrderedJson(answer.error()));
  }
  json += '}';
  return json;
}

}  // namespace ardun::platform
