/*
 * Checks a call's arguments and its window, then passes the work to the analytics functions.
 * Arguments are read before the window, so a call wrong in both ways is answered with the
 * argument's error. Status, tracking and interactions run as jobs on the blocking pool, while the
 * on/off switch runs inline and is answered before its handler returns.
 */
#include "shell/commands/analytics_commands.hpp"

#include "analytics/consent.hpp"
#include "analytics/frontend_events.hpp"
#include "analytics/window_interaction.hpp"
#include "shell/dispatcher.hpp"

namespace ardun::commands {

namespace {

// Gives an outcome without a result the form of an answer: success becomes JSON null, failure
// keeps its error.
Answer null_or_error(Status s) {
  if (!s.ok()) return std::move(s).take_error();
  return OrderedJson(nullptr);
}

}  // namespace

void handle_analytics_status(Call call) {
  auto window = calling_window(call.inv);
  if (!window.ok()) return call.fail(window.error());
  App* app = call.app;
  run_blocking(std::move(call), [app, window = std::move(*window)]() -> Answer { return analytics_status(*app, window); });
}

void handle_analytics_set_enabled(Call call) {
  auto enabled = read_bool_argument(call.inv, "enabled");
  if (!enabled.ok()) return call.fail(enabled.error());
  auto window = calling_window(call.inv);
  if (!window.ok()) return call.fail(window.error());
  call.answer(null_or_error(set_analytics_enabled(*call.app, *window, *enabled)));
}

void handle_analytics_track(Call call) {
  auto name = read_string_argument(call.inv, "name");
  if (!name.ok()) return call.fail(name.error());
  // The key must be present but its value may be null: `{"name":"x","params":null}` passes, while
  // leaving `params` out fails.
  auto params = read_any_argument(call.inv, "params");
  if (!params.ok()) return call.fail(params.error());
  auto window = calling_window(call.inv);
  if (!window.ok()) return call.fail(window.error());
  App* app = call.app;
  run_blocking(std::move(call), [app, window = std::move(*window), name = std::move(*name),
                                 params = std::move(*params)]() mutable -> Answer {
    return null_or_error(track_frontend_event(*app, window, name, std::move(params)));
  });
}

void handle_analytics_interaction(Call call) {
  auto language = read_string_argument(call.inv, "language");
  if (!language.ok()) return call.fail(language.error());
  auto window = calling_window(call.inv);
  if (!window.ok()) return call.fail(window.error());
  App* app = call.app;
  run_blocking(std::move(call), [app, window = std::move(*window), language = std::move(*language)]() -> Answer {
    return null_or_error(analytics_interaction(*app, window, language));
  });
}

}  // namespace ardun::commands
