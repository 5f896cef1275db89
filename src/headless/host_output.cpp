/*
 * Turns the replies, events and notices of the headless host into one-line JSON objects and writes
 * them to one stream. A line is built before the mutex is taken and then written whole under it,
 * so output from different threads does not mix. Events wait in a queue until ready() has run, and
 * once the closed flag is set, further lines are dropped.
 */
#include "headless/host_output.hpp"

namespace ardun::headless {

static std::string text(const Json& v) { return to_json_text(v); }

void HostOutput::write(const std::string& line) {
  std::lock_guard l(m_);
  write_locked(line);
}

// The caller holds m_. The mutex is not recursive, so code already under the lock must come here
// and not to write().
void HostOutput::write_locked(const std::string& line) {
  if (closed_) return;
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

void HostOutput::ready() {
  std::lock_guard l(m_);
  // One lock covers the ready line, the flag and the queue, so an event from another thread is
  // either in held_ already or prints after the held ones.
  write_locked(R"({"type":"ready"})");
  ready_ = true;
  for (const auto& line : held_) write_locked(line);
  held_.clear();
}

void HostOutput::serving(const std::string& url) { write(R"({"type":"serving","url":)" + text(Json(url)) + "}"); }

void HostOutput::reply(const Json& id, const commands::Answer& answer) {
  std::string line;
  // A large carried text is copied once, not through each doubling of the line.
  if (const auto* carried = answer.ok() ? carried_json_text(*answer) : nullptr) line.reserve(carried->size() + 64);
  // With id 7 the text around the value takes 42 characters, which fits the 64 spare ones; a
  // longer id just lets the string grow.
  line += R"({"type":"reply","id":)" + text(id);
  if (answer.ok())
  {
    line += R"(,"ok":true,"value":)";
    append_json_text(line, *answer);
    line += '}';
  }
  else
    line += R"(,"ok":false,"error":)" + text(Json(answer.error())) + "}";
  write(line);
}

void HostOutput::event(const std::string& window, const std::string& name, const OrderedJson& payload) {
  std::string line = R"({"type":"event","window":)" + text(Json(window)) + R"(,"name":)" + text(Json(name)) +
                     R"(,"payload":)" + to_json_text(payload) + "}";
  std::lock_guard l(m_);
  if (!ready_) return held_.push_back(std::move(line));
  write_locked(line);
}

void HostOutput::opened_url(const std::string& url) { write(R"({"type":"opened","url":)" + text(Json(url)) + "}"); }

void HostOutput::opened_folder(const std::string& folder) {
  write(R"({"type":"opened","folder":)" + text(Json(folder)) + "}");
}

void HostOutput::host(const Json& id, const Json& value) {
  write(R"({"type":"host","id":)" + text(id) + R"(,"value":)" + text(value) + "}");
}

void HostOutput::host_error(const Json& id, const std::string& error) {
  write(R"({"type":"host","id":)" + text(id) + R"(,"error":)" + text(Json(error)) + "}");
}

void HostOutput::exit(int code) {
  write(R"({"type":"exit","code":)" + std::to_string(code) + "}");
  std::lock_guard l(m_);
  closed_ = true;
}

}  // namespace ardun::headless
