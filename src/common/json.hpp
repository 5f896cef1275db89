#pragma once
// JSON values come from nlohmann-json. `Json` sorts object members by key in byte
// order (free-form objects); `OrderedJson` keeps insertion order (fixed-shape records).
#include <nlohmann/json.hpp>
#include <string>

namespace ardun {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Compact text. Invalid UTF-8 is replaced rather than thrown on.
std::string to_json_text(const Json& value);
std::string to_json_text(const OrderedJson& value);

}  // namespace ardun
