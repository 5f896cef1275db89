/*
 * Holds at most one sender: create fills the optional, destroy empties it, and one mutex guards
 * both the record and the failure plan. Operations that return a Status use up a planned failure
 * first, then check whether a sender exists, and only then change the record. Title changes and
 * navigation checks copy the callback under the lock and run it afterwards.
 */
#include "platform/headless/headless_sender.hpp"

namespace ardun::platform::headless {

Status HeadlessSender::create(const SenderSpec& spec) {
  std::lock_guard l(m_);
  // A planned failure wins over the duplicate check and is used up even if the call would have
  // been refused anyway.
  if (auto f = failures_.take("create")) return err(*f);
  if (state_) return err("a web view labelled " + spec.label + " already exists");
  state_ = State{spec, {}, 0, spec.title};
  return {};
}

Status HeadlessSender::evaluate(const std::string& script) {
  std::lock_guard l(m_);
  if (auto f = failures_.take("evaluate")) return err(*f);
  if (!state_) return err("no analytics sender");
  state_->scripts.push_back(script);
  return {};
}

Status HeadlessSender::clear_data() {
  std::lock_guard l(m_);
  if (auto f = failures_.take("clear")) return err(*f);
  if (!state_) return err("no analytics sender");
  ++state_->cleared;
  return {};
}

Status HeadlessSender::destroy() {
  std::lock_guard l(m_);
  if (auto f = failures_.take("destroy")) return err(*f);
  if (!state_) return err("no analytics sender");
  state_.reset();
  return {};
}

bool HeadlessSender::exists() {
  std::lock_guard l(m_);
  return state_.has_value();
}

void HeadlessSender::fail_next(const std::string& operation, std::string message) {
  std::lock_guard l(m_);
  failures_.fail_next(operation, std::move(message));
}

std::optional<HeadlessSender::State> HeadlessSender::state() const {
  std::lock_guard l(m_);
  return state_;
}

bool HeadlessSender::set_title(const std::string& title) {
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard l(m_);
    if (!state_) return false;
    state_->title = title;
    // A copy stays callable even if another thread destroys the sender once the lock is released.
    handler = state_->spec.on_title;
  }
  // Outside the lock: the handler may post scripts to this sender.
  if (handler) handler(title);
  return true;
}

bool HeadlessSender::navigation_allowed(const std::string& url) const {
  std::function<bool(const std::string&)> filter;
  {
    std::lock_guard l(m_);
    if (!state_) return false;
    filter = state_->spec.allow_navigation;
  }
  // Runs unlocked, so a filter may call back into this sender. An unset filter refuses every url.
  return filter && filter(url);
}

}  // namespace ardun::platform::headless
