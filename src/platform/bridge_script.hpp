#pragma once
// The page side of the command bridge, shared by every host: the desktop web view posts
// through its script message handler, the headless host through a WebSocket. Only how a
// message travels differs; what the page sees as `window.ardun` is the same.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"

namespace ardun::platform {

// A whole page script: `transport` runs inside the script's own scope after the shared
// core, which defines `createBridge(post, notify)`. `post(message)` sends an invoke and may
// throw to reject it; `notify(message)` sends listen/unlisten. The result offers
// `receive(text)` for one incoming message as JSON text ({kind:"reply", id, ok, value|error}
// or {kind:"event", name, payload}, or {kind:"channel", id, message}), `rejectAll(reason)` for every outstanding call, and
// `publish()`, which defines `window.ardun`. The script does nothing when a page already
// has `window.ardun`.
std::string bridge_page_script(std::string_view transport);

// The reply message for invoke `id`, written as text so that a value that is text already
// (a large snapshot) goes as it is.
std::string bridge_reply_message(std::uint64_t id, const Result<OrderedJson>& answer);

}  // namespace ardun::platform
