#pragma once
// The persisted part of the analytics record, "analytics-state.json" in the data folder.
// It is replaced whole: written to "analytics-state.next" beside it, then renamed over.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "analytics/analytics_service.hpp"
#include "common/result.hpp"

namespace ardun {

inline constexpr const char* kAnalyticsStateFileName = "analytics-state.json";
inline constexpr std::string_view kAnalyticsPreferencesUnavailableText = "Analytics preferences are unavailable";
inline constexpr std::string_view kAnalyticsSaveFailedText = "Could not save analytics preference";
// Written directly over the state file when a withdrawal cannot be saved the normal way.
inline constexpr std::string_view kDisabledStateText = "{\"enabled\":false}";

struct PersistedAnalytics {
  bool enabled = false;
  std::optional<std::string> epoch;
  bool first_seen = false;
  std::optional<std::string> observed_version;
  std::optional<PendingUpdate> pending_update;
  bool operator==(const PersistedAnalytics&) const = default;
};

PersistedAnalytics persisted_of(const AnalyticsRecord& record);
void apply_persisted(AnalyticsRecord& record, PersistedAnalytics persisted);

// 32 ASCII letters and digits.
bool is_analytics_epoch(std::string_view epoch);
std::string new_analytics_epoch();

// Compact, members enabled, epoch, first_seen, observed_version, pending_update.
std::string serialize_analytics_state(const PersistedAnalytics& persisted);
// One object; missing members are false or null; another member, a repeated one, a wrong
// type or anything after the object makes the text unreadable.
Result<PersistedAnalytics> parse_analytics_state(std::string_view text);

// Reads the state file of the data folder (a missing file means consent is on with a new
// epoch; an unreadable or invalid one means off, cleared), sets `state_path` and saves
// once; a failed save leaves consent off in memory. The caller holds the state lock.
void load_analytics_state(AnalyticsRecord& record, const std::filesystem::path& data_folder);

// Writes the persisted fields to `state_path`. The caller holds the state lock.
Status save_analytics_state(const AnalyticsRecord& record);

}  // namespace ardun
