#include "shell/dispatcher.hpp"

#include <memory>
#include <mutex>

#include "shell/framework_windows.hpp"

namespace ardun::commands {

std::string not_allowed_text(std::string_view command, std::string_view window, CallOrigin origin) {
  std::string text = "command `" + std::string(command) + "` is not allowed from ";
  if (origin == CallOrigin::remote_content) text += "remote content in ";
  return text + "window `" + std::string(window) + "`";
}

std::string not_found_text(std::string_view command) { return "command `" + std::string(command) + "` not found"; }

std::string unsupported_framework_command_text(std::string_view command) {
  return "framework command `" + std::string(command) + "` is not available in this build";
}

std::string not_a_window_text(std::string_view command) {
  return "command `" + std::string(command) + "` needs a calling window, but its web view has no window of its own";
}

Result<std::string> calling_window(const Invocation& inv) {
  if (!inv.from_window) return err(not_a_window_text(inv.name));
  return inv.window;
}

CommandLookup application_commands() { return {&find_command_handler, &find_window_command_handler}; }

namespace {

// Lets exactly one answer through. When the last holder lets go without answering (a
// handler that threw before it handed the call on, or dropped it), the fallback text
// answers, so the caller never waits for ever.
class ReplyOnce {
 public:
  ReplyOnce(Reply reply, std::string fallback) : reply_(std::move(reply)), fallback_(std::move(fallback)) {}
  ReplyOnce(const ReplyOnce&) = delete;
  ReplyOnce& operator=(const ReplyOnce&) = delete;
  ~ReplyOnce() {
    try {
      send(Answer(Error{fallback_}));
    } catch (...) {
    }
  }

  void send(Answer answer) {
    Reply r;
    {
      std::lock_guard l(m_);
      r = std::move(reply_);
      reply_ = nullptr;
    }
    if (r) r(std::move(answer));
  }

 private:
  std::mutex m_;
  Reply reply_;
  std::string fallback_;
};

constexpr std::size_t kMinNameBytes = 12;
constexpr std::size_t kMaxNameBytes = 31;

}  // namespace

Dispatch dispatch_command(Call& call, const CommandLookup& lookup) {
  const std::string& name = call.inv.name;
  if (name.size() < kMinNameBytes || name.size() > kMaxNameBytes) return Dispatch::not_handled;

  WindowHandler window_handler = lookup.find_window_handler ? lookup.find_window_handler(name) : nullptr;
  Handler handler = window_handler || !lookup.find_handler ? nullptr : lookup.find_handler(name);
  if (!window_handler && !handler) return Dispatch::not_handled;

  App& app = *call.app;
  std::uint64_t task_id = app.runtime().next_task_id();
  auto once = std::make_shared<ReplyOnce>(std::move(call.reply), failed_task_text(task_id));
  Call taken{call.app, std::move(call.inv), [once](Answer a) { once->send(std::move(a)); }};
  call.reply = nullptr;

  if (window_handler) {
    // Runs to its end here, on the calling thread.
    std::optional<Answer> answer;
    try {
      answer.emplace(window_handler(app, taken.inv));
    } catch (...) {
      answer.emplace(Error{failed_task_text(task_id)});
    }
    taken.answer(std::move(*answer));
    return Dispatch::handled;
  }

  // On the blocking pool, where the handler's body then runs in place: one hand-over
  // from the caller to the body, and none back but the answer.
  app.runtime().spawn_blocking([handler, once, taken = std::move(taken), task_id]() mutable {
    try {
      handler(std::move(taken));
    } catch (...) {
      // Thrown outside the body's job (argument decoding, say): the task has failed.
      once->send(Answer(Error{failed_task_text(task_id)}));
    }
  });
  return Dispatch::handled;
}

void invoke_command(App& app, Invocation inv, Reply reply, CallOrigin origin, const CommandLookup& lookup) {
  if (!command_permitted(inv.name, inv.window, origin)) {
    reply(Answer(Error{not_allowed_text(inv.name, inv.window, origin)}));
    return;
  }
  if (inv.name.starts_with("plugin:")) {
    std::optional<Answer> answer = answer_framework_window_command(app, inv);
    reply(answer ? std::move(*answer) : Answer(Error{unsupported_framework_command_text(inv.name)}));
    return;
  }
  Call call{&app, std::move(inv), std::move(reply)};
  if (dispatch_command(call, lookup) == Dispatch::not_handled) call.fail(not_found_text(call.inv.name));
}

}  // namespace ardun::commands
