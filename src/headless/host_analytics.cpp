/*
 * Answers the analytics requests of the headless host and lets the tracker run one tick per
 * request. A request's name is checked against a fixed list, one function then carries it out on
 * the shared host services, and its result or error is written under the request's id. The tracker
 * runs on a detached thread and shares three counters with the requesting thread through the gate,
 * so time passes for it only when a request moves the clock.
 */
#include "headless/host_analytics.hpp"

#include <thread>

#include "analytics/activity_tracker.hpp"
#include "analytics/analytics_page.hpp"
#include "common/url.hpp"
#include "headless/host_setup.hpp"

namespace ardun::headless {

void TickGate::wait_for_tick() {
  std::unique_lock l(m_);
  // Coming back here is what marks a tick as finished, so run_one_tick returns only after the
  // whole tick body. On the first call both counters are 0 and nothing is released.
  done_ = started_;
  cv_.notify_all();
  // Counters keep a request made before the tracker got here: with requested_ 1 and started_ 0 the
  // wait ends at once.
  cv_.wait(l, [this] { return requested_ > started_; });
  ++started_;
}

void TickGate::run_one_tick() {
  std::unique_lock l(m_);
  // First request: target is 1, the tracker raises started_ to 1, ticks, and its next wait sets
  // done_ to 1, which ends this wait. It blocks until then, so the tracker must be running.
  const std::uint64_t target = ++requested_;
  cv_.notify_all();
  cv_.wait(l, [this, target] { return done_ >= target; });
}

void start_host_tracker(App& app, HostServices& services, bool stores_ready) {
  // The detached thread keeps this pointer and a reference to app, so both must outlive it.
  TickGate* gate = &services.tick_gate;
  std::thread([&app, gate, stores_ready] { run_activity_tracker(app, stores_ready, [gate] { gate->wait_for_tick(); }); })
      .detach();
}

namespace {

Json sender_json(const platform::headless::HeadlessSender::State& s) {
  Json scripts = Json::array();
  for (const std::string& text : s.scripts) scripts.push_back(text);
  Json j = Json::object();
  j["url"] = s.spec.url;
  j["title"] = s.title;
  j["width"] = s.spec.width;
  j["height"] = s.spec.height;
  j["visible"] = s.spec.visible;
  j["focused"] = s.spec.focused;
  j["skip_taskbar"] = s.spec.skip_taskbar;
  j["profile"] = s.spec.profile.string();
  j["bridge"] = s.spec.bridge;
  j["scripts"] = std::move(scripts);
  j["cleared"] = s.cleared;
  return j;
}

Result<std::string> text_member(const Json& m, const char* key) {
  auto it = m.find(key);
  if (it == m.end() || !it->is_string()) return err(std::string("`") + key + "` must be a string");
  return it->get<std::string>();
}

Result<Json> serve(App& app, HostServices& s, const std::string& op, const Json& m) {
  if (op == "sender") {
    auto state = s.sender.state();
    return state ? sender_json(*state) : Json(nullptr);
  }
  if (op == "sender_title") {
    ARDUN_ASSIGN(std::string title, text_member(m, "title"));
    if (!s.sender.set_title(title)) return err("no analytics sender");
    return Json(nullptr);
  }
  if (op == "sender_fail") {
    ARDUN_ASSIGN(std::string operation, text_member(m, "op"));
    if (operation != "create" && operation != "evaluate" && operation != "clear" && operation != "destroy")
      return err("unknown sender operation `" + operation + "`");
    s.sender.fail_next(operation, "the sender refused " + operation);
    return Json(nullptr);
  }
  if (op == "sender_navigate") {
    ARDUN_ASSIGN(std::string url, text_member(m, "url"));
    return Json(s.sender.navigation_allowed(url));
  }
  if (op == "scheme") {
    ARDUN_ASSIGN(std::string address, text_member(m, "url"));
    auto parsed = url::parse_url(address);
    if (!parsed.ok()) return err("`url` is not a URL");
    std::string path = parsed->path_text();
    // Only path and query are passed on; a query that is present but empty still adds its question
    // mark.
    if (parsed->query) path += "?" + *parsed->query;
    SchemeResponse r = serve_analytics_page(app, path);
    Json headers = Json::array();
    for (const auto& [name, value] : r.headers) headers.push_back(Json::array({name, value}));
    return Json{{"status", r.status}, {"headers", std::move(headers)}, {"body", r.body}};
  }
  if (op == "foreground") {
    auto it = m.find("window");
    if (it == m.end() || !(it->is_null() || it->is_string())) return err("`window` must be a string or null");
    s.foreground.set_foreground(it->is_null() ? std::nullopt : std::optional<std::string>(it->get<std::string>()));
    return Json(nullptr);
  }
  if (op == "advance_clock") {
    auto it = m.find("ms");
    if (it == m.end() || !it->is_number_unsigned()) return err("`ms` must be a non-negative integer");
    // The clock moves before the tick, so that tick already sees the new time.
    s.clock.advance(std::chrono::milliseconds(it->get<std::uint64_t>()));
    s.tick_gate.run_one_tick();
    return Json(nullptr);
  }
  return err("");
}

}  // namespace

bool analytics_host_request(App& app, HostServices& services, HostOutput& out, const Json& id, const std::string& op,
                            const Json& message) {
  // Keep in step with the branches of serve: a name missing here never reaches its branch, and one
  // without a branch is answered with an empty error.
  static const char* const kOps[] = {"sender", "sender_title", "sender_fail", "sender_navigate",
                                     "scheme", "foreground",   "advance_clock"};
  bool known = false;
  for (const char* o : kOps) known = known || op == o;
  // Nothing has been written yet, so the caller is free to treat the request as another kind.
  if (!known) return false;
  auto answer = serve(app, services, op, message);
  if (answer.ok()) out.host(id, *answer);
  else out.host_error(id, answer.error());
  return true;
}

}  // namespace ardun::headless
