#pragma once
// JSON values come from nlohmann-json. `Json` sorts object members by key in byte
// order (free-form objects); `OrderedJson` keeps insertion order (fixed-shape records).
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

namespace ardun {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Compact text. Invalid UTF-8 is replaced rather than thrown on.
std::string to_json_text(const Json& value);
std::string to_json_text(const OrderedJson& value);

// The value, or null when there is none; `J` chooses Json or OrderedJson.
template <class J = Json, class T>
J json_or_null(const std::optional<T>& value) {
  return value ? J(*value) : J(nullptr);
}
template <class J = Json, class T>
J json_or_null(std::optional<T>&& value) {
  return value ? J(std::move(*value)) : J(nullptr);
}

// Nesting levels of arrays and objects from which a value that came from outside is
// refused: the strict reader's bound. Parsing is iterative, but copying, converting and
// writing a value recurse, so a deeper one would overflow the stack.
inline constexpr int kMaxJsonNesting = 128;
// True when `value` holds `levels` or more nested arrays and objects (a scalar has none,
// `[]` one). Walks without recursion and stops at the bound.
bool json_nesting_reaches(const Json& value, int levels = kMaxJsonNesting);

}  // namespace ardun
