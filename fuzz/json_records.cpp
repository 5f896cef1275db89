// The strict record reader over every record that arrives as JSON text or a decoded
// argument: command arguments, queued payloads and the stored profile. The first byte
// picks the record; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/json_reader.hpp"
#include "google_tasks/calendar_records.hpp"
#include "google_tasks/calendar_time.hpp"
#include "google_tasks/proxy_setting.hpp"
#include "google_tasks/stored_credentials.hpp"
#include "shell/command_records.hpp"

namespace {

using namespace ardun;

// A record read from text reads the same from its decoded value, as arguments are.
template <class T>
void read_both_ways(std::string_view text, const json::Record<T>& rec) {
  auto from_text = json::read_text(text, rec);
  auto value = json::read_text(text, json::any);
  if (!value.ok()) {
    if (from_text.ok()) std::abort();
    return;
  }
  auto from_value = json::read_value(*value, rec);
  // A member given twice fails as text but not as a value (which keeps the last).
  if (from_text.ok() && !from_value.ok()) std::abort();
}

// A queued payload written back from what was read reads as the same change.
template <class Parse, class Write>
void payload_round_trip(std::string_view text, Parse parse, Write write) {
  auto first = parse(text);
  if (!first.ok()) return;
  auto again = parse(to_json_text(write(*first)));
  if (!again.ok() || !(*again == *first)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 14) {
    case 0: read_both_ways(text, create_task_input_record()); break;
    case 1: read_both_ways(text, update_task_input_record()); break;
    case 2: read_both_ways(text, move_task_input_record()); break;
    case 3: read_both_ways(text, account_expectation_record()); break;
    case 4: read_both_ways(text, google_account_expectation_record()); break;
    case 5: read_both_ways(text, mutation_options_record()); break;
    case 6: read_both_ways(text, google_proxy_config_record()); break;
    case 7: read_both_ways(text, update_calendar_event_input_record()); break;
    case 8: payload_round_trip(text, parse_create_task_payload, serialize_create_payload); break;
    case 9: payload_round_trip(text, parse_update_task_payload, serialize_update_payload); break;
    case 10: payload_round_trip(text, parse_move_task_payload, serialize_move_payload); break;
    case 11: {
      auto profile = parse_stored_profile(text);
      if (!profile) break;
      auto again = parse_stored_profile(stored_profile_json(*profile));
      if (!again || again->sub != profile->sub || again->name != profile->name || again->email != profile->email ||
          again->picture != profile->picture)
        std::abort();
      break;
    }
    case 12: {
      // Free-form values: what is read compacts to a text that reads back the same.
      auto value = json::read_text(text, json::any);
      if (value.ok()) {
        auto again = json::read_text(json::compact_text(*value), json::any);
        if (!again.ok() || *again != *value) std::abort();
      }
      break;
    }
    case 13:
      (void)parse_calendar_month(text);
      (void)parse_event_time(text);
      break;
  }
  return 0;
}
