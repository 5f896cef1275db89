#pragma once
// Events that only the front end sees: which view opened, a search, a filter, the
// workspace being ready, and the steps of an update it drives.
#include <set>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"

namespace ardun {

class App;

inline constexpr std::string_view kNativeResultOnlyText = "Analytics event requires a native business result";

// The eight names the front end may report.
bool is_frontend_event(std::string_view name);

// The key that suppresses a repeated update report: the name, then ":" and the JSON
// text of target_version, stage and result (null when absent); adx_update_failed is its
// own key.
std::string update_dedupe_key(std::string_view name, const Json& params);
// Forgets every key of the update events.
void purge_update_dedupe_keys(std::set<std::string>& keys);

// The body of `analytics_track`: window, name and schema checks (answered also with
// consent off), repeat rules, the remembered update, then the pipeline.
Status track_frontend_event(App& app, std::string_view window, const std::string& name, Json params);

}  // namespace ardun
