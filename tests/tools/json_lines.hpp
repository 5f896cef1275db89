#pragma once
// What the fake programs for the end-to-end flows share: one JSON object a line on
// stdout, members read with a clear error, and the loop that answers each stdin line
//   {"id":ANY,"op":OP,...}  with {"type":"answer","id":ANY,"value":V} or
//                                {"type":"answer","id":ANY,"error":TEXT}
// until stdin ends.
#include <cstdio>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

#include "common/json.hpp"

namespace ardun::testing::json_lines {

inline void print(const Json& line) {
  std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

inline std::string text_of(const Json& m, const char* key) {
  auto it = m.find(key);
  if (it == m.end() || !it->is_string()) throw std::runtime_error(std::string("`") + key + "` must be a string");
  return it->get<std::string>();
}

inline std::optional<std::string> optional_text(const Json& m, const char* key) {
  auto it = m.find(key);
  if (it == m.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw std::runtime_error(std::string("`") + key + "` must be a string");
  return it->get<std::string>();
}

// Prints `ready`, then answers every line with `answer(op, message)`; what it throws
// becomes that line's error. Blank lines are skipped. Returns the exit code.
template <class Answer>
int serve(const Json& ready, Answer&& answer) {
  print(ready);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    Json m = Json::parse(line, nullptr, false);
    Json id = m.is_object() && m.contains("id") ? m["id"] : Json(nullptr);
    try {
      if (!m.is_object()) throw std::runtime_error("a line must be a JSON object");
      const std::string op = text_of(m, "op");
      print({{"type", "answer"}, {"id", id}, {"value", answer(op, m)}});
    } catch (const std::exception& e) {
      print({{"type", "answer"}, {"id", id}, {"error", e.what()}});
    }
  }
  return 0;
}

}  // namespace ardun::testing::json_lines
