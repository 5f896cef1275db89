/*
 * Serves the cached snapshot, queue status, settings and archive purge by reading arguments up
 * front and running one sync-engine job per call. Argument errors are answered before a job is
 * queued, so a rejected call neither writes a setting nor purges. Inside a job, a failed engine
 * call ends it with that error, and only a successful result is turned into JSON.
 */
#include "shell/commands/cache_commands.hpp"

#include <utility>

#include "shell/command_records.hpp"
#include "sync_engine/app_preferences.hpp"
#include "sync_engine/archive_purge.hpp"
#include "sync_engine/cached_snapshot.hpp"
#include "sync_engine/queue_status.hpp"

namespace ardun::commands {

void handle_sync_cached_snapshot(Call call) {
  App* app = call.app;
  run_blocking(std::move(call), [app]() -> Answer {
    ARDUN_ASSIGN(auto snapshot, cached_snapshot_job(*app));
    return serialize_sync_snapshot(std::move(snapshot));
  });
}

void handle_sync_queue_status(Call call) {
  auto summary_only = read_optional_bool_argument(call.inv, "summaryOnly");
  if (!summary_only.ok()) return call.fail(summary_only.error());
  App* app = call.app;
  // The reader's result holds an optional, so `summaryOnly` missing or null becomes false here and
  // the job gets a plain bool.
  run_blocking(std::move(call), [app, summary = summary_only->value_or(false)]() -> Answer {
    ARDUN_ASSIGN(auto status, queue_status_job(*app, summary));
    return queue_status_json(status);
  });
}

void handle_sync_app_settings(Call call) {
  App* app = call.app;
  run_blocking(std::move(call), [app]() -> Answer {
    ARDUN_ASSIGN(auto settings, load_app_settings(*app));
    // Starting from an object rather than null means that having no settings is answered as `{}`.
    OrderedJson out = OrderedJson::object();
    for (auto& [key, value] : settings) out[key] = std::move(value);
    return out;
  });
}

void handle_sync_set_app_setting(Call call) {
  auto key = read_string_argument(call.inv, "key");
  if (!key.ok()) return call.fail(key.error());
  auto value = read_optional_string_argument(call.inv, "value");
  if (!value.ok()) return call.fail(value.error());
  // A setting may be written without naming an account; the purge below uses the required reader
  // instead.
  auto expected = read_optional_account_expectation(call.inv);
  if (!expected.ok()) return call.fail(expected.error());
  App* app = call.app;
  run_blocking(std::move(call), [app, key = std::move(*key), value = std::move(*value),
                                 expected = std::move(*expected)]() -> Answer {
    ARDUN_TRY(store_app_setting(*app, key, value, expected));
    return OrderedJson(nullptr);
  });
}

void handle_sync_purge_archived_tasks(Call call) {
  auto days = read_u32_argument(call.inv, "olderThanDays");
  if (!days.ok()) return call.fail(days.error());
  auto expected = read_account_expectation_argument(call.inv);
  if (!expected.ok()) return call.fail(expected.error());
  App* app = call.app;
  // The day count is passed on unchanged, so `olderThanDays` 0 reaches the purge as 0.
  run_blocking(std::move(call), [app, days = *days, expected = std::move(*expected)]() -> Answer {
    ARDUN_ASSIGN(auto result, run_archive_purge(*app, days, expected));
    return archive_purge_result_json(result);
  });
}

}  // namespace ardun::commands
