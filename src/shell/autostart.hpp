#pragma once
// The application's own login-start entry, managed through the platform's facility.
#include <string>
#include <vector>

#include "common/result.hpp"
#include "core/app.hpp"

namespace ardun {

inline constexpr const char* kAutostartEntryName = "Ardun";
inline constexpr const char* kLegacyAutostartEntryName = "Pellumo";

// Registered at start-up: the entry name and the launch arguments after the program.
struct AutostartPlugin {
  std::string entry_name = kAutostartEntryName;
  std::vector<std::string> args;
};

// Points the entry at the running program.
Status enable_autostart(App& app);
Status disable_autostart(App& app);
Result<bool> is_autostart_enabled(App& app);

}  // namespace ardun
