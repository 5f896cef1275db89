#pragma once
// The fixed contract of every analytics event: its name, the parameters it must and may
// carry, and one value rule per parameter. No value is ever user content: every one is an
// enumerated word, a bucket word, a semantic version or an active duration.
#include <span>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"

namespace ardun {

struct EventSpec {
  std::string_view name;
  std::span<const std::string_view> required;  // in the order their presence is tested
  std::span<const std::string_view> optional;
};

// All 30 events.
std::span<const EventSpec> analytics_events();
const EventSpec* find_analytics_event(std::string_view name);

// The parameters unchanged when the event fits the schema, else one of the schema's ten
// fixed texts. The first failure wins: name, object, presence, then the members in
// ascending name order, then the update-check pairing.
Result<Json> validate_analytics_event(std::string_view name, Json params);

}  // namespace ardun
