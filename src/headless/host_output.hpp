#pragma once
// Standard output of the headless host: one JSON object a line, flushed per line, written
// from any thread, and nothing after the exit line.
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "shell/commands.hpp"

namespace ardun::headless {

class HostOutput {
 public:
  explicit HostOutput(std::FILE* out = stdout) : out_(out) {}

  // Events sent before this (the start-up tasks of setup) are held and follow it.
  void ready();
  // Serve mode: the page's address, token included.
  void serving(const std::string& url);
  void reply(const Json& id, const commands::Answer& answer);
  // The payload keeps its member order: fixed-shape records print as declared.
  void event(const std::string& window, const std::string& name, const OrderedJson& payload);
  void opened_url(const std::string& url);
  void opened_folder(const std::string& folder);
  void host(const Json& id, const Json& value);
  void host_error(const Json& id, const std::string& error);
  // The last line: everything written after it is dropped.
  void exit(int code);

 private:
  void write(const std::string& line);
  void write_locked(const std::string& line);
  std::mutex m_;
  std::FILE* out_;
  bool closed_ = false;
  bool ready_ = false;
  std::vector<std::string> held_;  // event lines before the ready line
};

}  // namespace ardun::headless
