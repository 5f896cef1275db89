#pragma once
// The analytics sender and activity tracker on the headless host.
//   {"host":"sender"}                       → null, or {url,title,width,height,visible,focused,
//                                             skip_taskbar,profile,bridge,scripts:[TEXT…],cleared:N}
//   {"host":"sender_title","title":T}       the page sets its title; answers once the handler ran
//   {"host":"sender_fail","op":"create"|"evaluate"|"clear"|"destroy"}  fails the next such call
//   {"host":"sender_navigate","url":U}      → whether the sender may navigate there
//   {"host":"scheme","url":U}               → {status,headers:[[name,value]…],body} of `adxmetrics`
//   {"host":"foreground","window":L|null}   the window the user has in front
//   {"host":"advance_clock","ms":N}         moves both clocks N ms, runs exactly one tracker
//                                             tick and answers after it
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "common/json.hpp"
#include "headless/host_output.hpp"
#include "core/app.hpp"

namespace ardun::headless {

class HostServices;

// The host's tracker ticks only when a request lets it: one tick per request.
class TickGate {
 public:
  // The tracker: marks the previous tick done, then waits for the next request.
  void wait_for_tick();
  // The host: lets one tick run and waits until it has.
  void run_one_tick();

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::uint64_t requested_ = 0;
  std::uint64_t started_ = 0;
  std::uint64_t done_ = 0;
};

// The tracker thread, gated by the services' tick gate.
void start_host_tracker(App& app, HostServices& services, bool stores_ready);

// True when `op` is one of the requests above (answered on `out`).
bool analytics_host_request(App& app, HostServices& services, HostOutput& out, const Json& id, const std::string& op,
                            const Json& message);

}  // namespace ardun::headless
