/*
 * Reads one input line at a time and routes it either to the command dispatcher or to a host
 * request, answering through the shared output. Commands and "idle" requests can finish after
 * their line has been handled, so the reading thread goes on. When the application has asked to
 * exit, whether noticed after a line or by a caller outside stdin, an atomic flag picks one path
 * to end the process: it drains the running work, writes the exit line, then exits.
 */
#include "headless/host_session.hpp"

#include "common/process_exit.hpp"
#include "headless/host_shell.hpp"
#include "shell/commands/command_table.hpp"
#include "shell/dispatcher.hpp"

namespace ardun::headless {

static bool blank(const std::string& line) {
  return line.find_first_not_of(" \t\r\n") == std::string::npos;
}

void HostSession::handle_line(const std::string& line) {
  if (blank(line)) return;
  Json message;
  try {
    message = Json::parse(line);
  } catch (const Json::exception& e) {
    // No id could be read from this line, so the error carries null.
    out_.host_error(nullptr, std::string("input line is not JSON: ") + e.what());
    return;
  }
  if (!message.is_object()) {
    out_.host_error(nullptr, "input line is not a JSON object");
    return;
  }
  Json id = message.contains("id") ? message["id"] : Json(nullptr);
  bool is_host = message.contains("host");
  bool is_call = message.contains("cmd");
  // Equal flags mean that both keys are present or neither is, and either way the line is
  // ambiguous.
  if (is_host == is_call) {
    out_.host_error(id, "input line needs exactly one of `cmd` (an invocation) and `host` (a host request)");
    return;
  }
  if (is_call) {
    invocation(id, message);
  } else if (!message["host"].is_string()) {
    out_.host_error(id, "`host` must be a string");
  } else {
    host_request(id, message["host"].get<std::string>(), message);
  }
  // The application asked to end (tray quit, exit_application): answer what is running,
  // then end with its code.
  if (auto code = services_.loop.exit_code(); code && !ending_.exchange(true)) {
    // The exchange on ending_ returns true to whoever comes second, so this path and
    // end_if_exit_requested() cannot both end the process. Draining first puts the outstanding
    // replies ahead of the exit line.
    finish();
    out_.exit(*code);
    exit_process(*code);
  }
}

void HostSession::end_if_exit_requested() {
  auto code = services_.loop.exit_code();
  // The flag is touched only when there is an exit code; otherwise an early call would use it up
  // and block the real ending.
  if (!code || ending_.exchange(true)) return;
  // finish() blocks until the runtime is idle, which would hold up the caller, so a thread of its
  // own does it. The session must stay alive until exit_process.
  std::thread([this, c = *code] {
    finish();
    out_.exit(c);
    exit_process(c);
  }).detach();
}

void HostSession::invocation(const Json& id, const Json& message) {
  // A bad invocation is answered with a failed "reply" line, not a "host" one, so the sender finds
  // it where it waits for that id.
  auto refuse = [&](const std::string& why) { out_.reply(id, commands::Answer(Error{"invalid invocation: " + why})); };
  const Json& cmd = message["cmd"];
  if (!cmd.is_string()) return refuse("`cmd` must be a string");

  commands::Invocation inv;
  inv.name = cmd.get<std::string>();
  inv.window = "main";
  if (auto it = message.find("window"); it != message.end()) {
    if (!it->is_string()) return refuse("`window` must be a string");
    inv.window = it->get<std::string>();
  }
  // A null `args` counts as missing and leaves the default, whereas a null `window` above is
  // refused because it is not a string.
  if (auto it = message.find("args"); it != message.end() && !it->is_null()) {
    if (!it->is_object()) return refuse("`args` must be a JSON object");
    inv.args = *it;
  }
  if (auto it = message.find("from_window"); it != message.end()) {
    if (!it->is_boolean()) return refuse("`from_window` must be a boolean");
    inv.from_window = it->get<bool>();
  }
  commands::CallOrigin origin = commands::CallOrigin::app_pages;
  if (auto it = message.find("remote"); it != message.end()) {
    if (!it->is_boolean()) return refuse("`remote` must be a boolean");
    if (it->get<bool>()) origin = commands::CallOrigin::remote_content;
  }

  HostOutput& out = out_;
  // The callback may run on another thread after this method has returned, so it owns a copy of
  // the id and refers to the output, not to the local message.
  commands::invoke_command(app_, std::move(inv), [&out, id](commands::Answer a) { out.reply(id, a); }, origin);
}

void HostSession::host_request(const Json& id, const std::string& op, const Json& message) {
  if (op == "idle") {
    // Waits off the reading thread, so later lines (and commands that wait for them)
    // go on meanwhile.
    std::lock_guard l(m_);
    // The thread is kept so that finish() can join it; m_ guards the list.
    waiters_.emplace_back([this, id] {
      app_.runtime().wait_idle();
      out_.host(id, nullptr);
    });
    return;
  }
  // Shell operations are tried first, so a name that is handled there does not reach the branches
  // below.
  if (shell_host_request(app_, services_, out_, id, op, message)) return;
  if (op == "emit") {
    auto name = message.find("name");
    if (name == message.end() || !name->is_string() || name->get<std::string>().empty())
      return out_.host_error(id, "host request `emit` needs a non-empty string `name`");
    auto window = message.find("window");
    if (window != message.end() && !window->is_string())
      return out_.host_error(id, "`window` of host request `emit` must be a string");
    auto* events = app_.platform().events;
    if (!events) return out_.host_error(id, "this host has no event sink");
    OrderedJson payload = message.contains("payload") ? OrderedJson(message["payload"]) : OrderedJson(nullptr);
    // Without `window` the event goes to all web views, with it to the one named. A failed send is
    // reported as a host error, success as null.
    Status sent = window == message.end() ? events->emit_all(*name, payload)
                                          : events->emit_to(window->get<std::string>(), *name, payload);
    if (!sent) return out_.host_error(id, sent.error());
    return out_.host(id, nullptr);
  }
  if (op == "registered") {
    auto name = message.find("name");
    if (name == message.end() || !name->is_string())
      return out_.host_error(id, "host request `registered` needs a string `name`");
    const std::string& n = name->get_ref<const std::string&>();
    // A command counts as registered if it is in either handler table, the plain one or the one
    // for window commands.
    return out_.host(id, commands::find_command_handler(n) != nullptr ||
                             commands::find_window_command_handler(n) != nullptr);
  }
  out_.host_error(id, "unknown host request `" + op + "`");
}

void HostSession::finish() {
  app_.runtime().wait_idle();
  std::vector<std::thread> waiters;
  {
    std::lock_guard l(m_);
    // The threads are moved out under the lock and joined after it is released, so m_ is not held
    // during a long wait. It also leaves the list empty, so a later call does not join the same
    // thread twice.
    waiters.swap(waiters_);
  }
  for (auto& t : waiters) t.join();
}

}  // namespace ardun::headless
