#pragma once
// The hidden web view "analytics-sender" through which events leave the machine.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace ardun {

class App;

inline constexpr const char* kAnalyticsSenderLabel = "analytics-sender";
inline constexpr const char* kAnalyticsSenderUrl = "adxmetrics://localhost/index.html";
inline constexpr const char* kAnalyticsSenderTitle = "Ardun Analytics";
inline constexpr const char* kAnalyticsProfilesFolder = "analytics-profiles";
inline constexpr std::string_view kAnalyticsUnavailableText = "Analytics unavailable";
inline constexpr std::string_view kSenderInitFailedText = "Could not initialize analytics sender";
inline constexpr std::string_view kConsentUnavailableText = "Analytics consent is unavailable";
inline constexpr const char* kStopSenderScript = "window.__ardunStop && window.__ardunStop();";

// Creates the sender for the current epoch unless consent is off, the sender failed or
// one exists. The caller holds `sender_lock`. A platform without a sender host makes
// none and answers success.
Status ensure_analytics_sender(App& app);

// The navigation filter of the sender: its own scheme, or https on its own host.
bool is_analytics_page_url(std::string_view url);

bool analytics_sender_exists(App& app);
// Asks the page to stop forwarding and disable the tag.
Status stop_sender_script(App& app);
// Clears the sender profile's cookies, storage and cache.
Status clear_sender_data(App& app);
// Destroys the sender and waits for it.
Status close_analytics_sender(App& app);

// The page's title signals for the sender made under `epoch`; titles of an older consent,
// or while consent is off, change nothing. Runs on the event loop.
void handle_sender_title(App& app, const std::string& epoch, const std::string& title);

// "adx-processed-" plus an unsigned 64-bit decimal (an optional leading "+").
std::optional<std::uint64_t> processed_count_of(std::string_view title);

}  // namespace ardun
