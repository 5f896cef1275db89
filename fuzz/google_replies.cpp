// Google's reply bodies of the Tasks and Calendar readers, and the records made from
// them; the first byte picks the reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "google_tasks/calendar_records.hpp"
#include "google_tasks/task_records.hpp"

namespace {

using namespace ardun;

// The due date is read before the item is moved into the mapper, since the move may leave it
// empty.
void use_task(GoogleTaskItem item) {
  (void)normalize_task_due(item.due);
  if (item.due) (void)due_comparison_prefix(*item.due);
  (void)map_google_task_item(std::move(item), "list");
}

void use_event(GoogleCalendarEventItem item) {
  // Mapping can yield no event, so only a mapped one reaches the serialiser.
  auto event = map_google_calendar_event(std::move(item), "calendar", "name", std::nullopt);
  if (event) (void)serialize_calendar_event(*event);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An empty input has no selector byte, and size - 1 would wrap round to a huge length.
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The remainder lets every byte value pick a reader: 7 % 5 = 2 reads the rest as a single task.
  switch (data[0] % 5) {
    case 0:
      if (auto lists = read_task_lists_response(body); lists.ok() && lists->items)
        for (auto& item : *lists->items) (void)map_google_task_list_item(std::move(item));
      break;
    case 1:
      if (auto tasks = read_tasks_response(body); tasks.ok() && tasks->items)
        for (auto& item : *tasks->items) use_task(std::move(item));
      break;
    case 2:
      if (auto task = read_google_task_item(body); task.ok()) use_task(std::move(*task));
      break;
    case 3:
      if (auto calendars = read_calendar_list_response(body); calendars.ok() && calendars->items)
        (void)serialize_calendar_summaries(calendar_summaries(*calendars->items));
      break;
    case 4:
      // The same body is tried as a page of events and then as a single event, so one selector
      // value covers both shapes.
      if (auto events = read_calendar_events_response(body); events.ok() && events->items)
        for (auto& item : *events->items) use_event(std::move(item));
      if (auto event = read_google_calendar_event_item(body); event.ok()) use_event(std::move(*event));
      break;
  }
  return 0;
}
