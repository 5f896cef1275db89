#pragma once
// The stdin side of the headless host. One JSON object a line:
//   invocation:   {"id":ANY,"window":"main","cmd":NAME,"args":{...}}
//                 optional: "from_window":false (a web view without a window of its own),
//                 "remote":true (a call from remote content); window defaults to "main",
//                 args to {}.
//   host request: {"id":ANY,"host":OP,...}; OP "idle" answers once no command is
//                 outstanding; the window and tray requests are in host_shell.hpp.
//                 OP "emit" with "name":NAME, optional "payload":P (default null) and
//                 "window":LABEL (default every web view) emits that event as the
//                 platform would and answers null; OP "registered" with "name":NAME
//                 answers whether that command has a body in this build.
//                 OP "channel" with "channel":N answers the messages sent so far on the
//                 channel that an argument {"__channel__":N} opened; OP "close_channel"
//                 closes it (later sends fail); OP "launcher_fail" fails the next
//                 installer start.
// Invocations go through the same permission check and dispatcher as in the application
// and run concurrently; their replies come in any order.
//
// stdout (host_output.hpp), one JSON object a line, nothing else:
//   {"type":"serving","url":U}  with --serve-frontend, before ready: the page's address
//   {"type":"ready"}  once set up
//   {"type":"reply","id":ANY,"ok":true,"value":V} | {"type":"reply","id":ANY,"ok":false,"error":TEXT}
//   {"type":"event","window":LABEL,"name":NAME,"payload":P}  one per receiving web view
//   {"type":"opened","url":U}  an address for the browser | {"type":"opened","folder":P}
//   {"type":"host","id":ANY,"value":V} | {"type":"host","id":ANY,"error":TEXT}  (id null for
//   a line that could not be read)
//   {"type":"exit","code":N}  last; at the end of stdin once every command has answered
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "headless/host_output.hpp"
#include "headless/host_setup.hpp"

namespace ardun::headless {

class HostSession {
 public:
  HostSession(App& app, HostServices& services, HostOutput& out) : app_(app), services_(services), out_(out) {}

  void handle_line(const std::string& line);
  // After the last line: waits until every command has answered and every host request
  // has been served.
  void finish();
  // For calls that did not come on stdin (the page bridge of the serve mode): once the
  // application asked to end, answers what is running and ends, off the caller's thread.
  void end_if_exit_requested();

 private:
  void invocation(const Json& id, const Json& message);
  void host_request(const Json& id, const std::string& op, const Json& message);

  App& app_;
  HostServices& services_;
  HostOutput& out_;
  std::mutex m_;
  std::vector<std::thread> waiters_;
  std::atomic<bool> ending_{false};
};

}  // namespace ardun::headless
