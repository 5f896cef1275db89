#include "common/json.hpp"

#include <utility>
#include <vector>

namespace ardun {

std::string to_json_text(const Json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string to_json_text(const OrderedJson& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool json_nesting_reaches(const Json& value, int levels) {
  if (levels <= 0) return true;
  std::vector<std::pair<const Json*, int>> todo{{&value, 1}};
  while (!todo.empty()) {
    auto [v, level] = todo.back();
    todo.pop_back();
    if (!v->is_structured()) continue;
    if (level >= levels) return true;
    for (const Json& child : *v)
      if (child.is_structured()) todo.emplace_back(&child, level + 1);
  }
  return false;
}

}  // namespace ardun
