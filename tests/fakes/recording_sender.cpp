#include "fakes/recording_sender.hpp"

#include <algorithm>

namespace ardun::testing {

bool RecordingSender::take_failure(const std::string& operation) {
  auto it = std::find(failures_.begin(), failures_.end(), operation);
  if (it == failures_.end()) return false;
  failures_.erase(it);
  return true;
}

void RecordingSender::serve_scheme(const std::string& scheme, platform::SchemeHandler handler) {
  std::lock_guard l(m_);
  scheme_ = scheme;
  handler_ = std::move(handler);
}

std::string RecordingSender::scheme() const {
  std::lock_guard l(m_);
  return scheme_;
}

platform::SchemeResponse RecordingSender::serve(const std::string& path) const {
  platform::SchemeHandler handler;
  {
    std::lock_guard l(m_);
    handler = handler_;
  }
  return handler ? handler(path) : platform::SchemeResponse{};
}

Status RecordingSender::create(const platform::SenderSpec& spec) {
  std::lock_guard l(m_);
  log_.push_back("create");
  if (take_failure("create")) return err("planned create failure");
  if (exists_) return err("a sender exists");
  spec_ = spec;
  exists_ = true;
  ++created_;
  return {};
}

Status RecordingSender::evaluate(const std::string& script) {
  std::lock_guard l(m_);
  log_.push_back("evaluate");
  if (take_failure("evaluate")) return err("planned evaluate failure");
  if (!exists_) return err("no sender");
  scripts_.push_back(script);
  return {};
}

Status RecordingSender::clear_data() {
  std::lock_guard l(m_);
  log_.push_back("clear");
  if (take_failure("clear")) return err("planned clear failure");
  return {};
}

Status RecordingSender::destroy() {
  std::lock_guard l(m_);
  log_.push_back("destroy");
  if (take_failure("destroy")) return err("planned destroy failure");
  exists_ = false;
  return {};
}

bool RecordingSender::exists() {
  std::lock_guard l(m_);
  return exists_;
}

void RecordingSender::fail_next(const std::string& operation) {
  std::lock_guard l(m_);
  failures_.push_back(operation);
}

std::optional<platform::SenderSpec> RecordingSender::spec() const {
  std::lock_guard l(m_);
  return spec_;
}

std::vector<std::string> RecordingSender::scripts() const {
  std::lock_guard l(m_);
  return scripts_;
}

std::vector<std::string> RecordingSender::log() const {
  std::lock_guard l(m_);
  return log_;
}

int RecordingSender::created() const {
  std::lock_guard l(m_);
  return created_;
}

}  // namespace ardun::testing
