#pragma once
// Consent: giving and withdrawing it from the front end, reporting it, and the clean-up a
// withdrawal sets off (queued task contexts erased, the sender's profile deleted).
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"

namespace ardun {

class App;

namespace platform {
class Clock;
}

inline constexpr std::string_view kAnalyticsWindowText = "Analytics command is not available to this window";
inline constexpr std::string_view kCloseSenderFailedText = "Could not close analytics sender";
inline constexpr const char* kAnalyticsChangedEvent = "ardun://analytics-changed";

// Only "main" and "quick-add" may use the analytics commands.
bool is_analytics_window(std::string_view window);

// Gives or withdraws consent. Null when nothing had to change or the change was saved;
// a failed save still completes a withdrawal and answers the save's text.
Status set_analytics_enabled(App& app, std::string_view window, bool enabled);

// enabled, available, environment, sender_ready, sender_failed, isolation_verified,
// attempted, processed, recent_events, audit.
Result<OrderedJson> analytics_status(App& app, std::string_view window);

// Nulls every stored task context (and marks it reported) in the pre-accounts and every
// account database. Never creates a database; every failure is skipped.
void clear_queued_analytics_context(App& app);

// Deletes the profile folder of a withdrawn epoch in the background.
void schedule_profile_removal(App& app, const std::string& epoch);
// Deletes a folder and all in it; false when that failed.
using FolderRemover = std::function<bool(const std::filesystem::path& folder)>;
bool remove_folder_tree(const std::filesystem::path& folder);

// Up to 10 attempts 500 ms apart; deletes nothing unless the target's canonical parent is
// exactly the canonical root and the root lies in the canonical local folder.
void remove_analytics_profile(platform::Clock& clock, const std::filesystem::path& local_folder,
                              const std::filesystem::path& root, const std::filesystem::path& target,
                              const FolderRemover& remove = remove_folder_tree);

}  // namespace ardun
