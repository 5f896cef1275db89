#pragma once
// Process start-up: the context on a large-stack thread, the move of the data folders
// from the former identifier, the services and managed state in their order, the
// single-instance hand-over, and the event loop. Every start-up failure writes one line
// to standard error and ends the process with 101.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "platform/platform.hpp"
#include "core/app.hpp"
#include "shell/generated_context.hpp"

namespace ardun {

inline constexpr const char* kLegacyDataFolderName = "com.fenwy.pellumo";
inline constexpr const char* kMigrationFailureText =
    "Ardun could not migrate its data directory. Close Ardun and retry; existing files have been retained.";
inline constexpr int kStartupFailureExitCode = 101;

// In each distinct application-data base, moves the legacy folder to the identifier's
// name when that is missing or an empty folder. Never replaces, merges or deletes
// anything but an empty target folder. The first error ends it.
Status migrate_legacy_data_directories(const std::string& identifier, platform::KnownFolders& folders);

// Runs `body` on a new thread with an 8 MiB stack and waits for it.
Result<GeneratedContext> build_context_on_large_stack(const std::function<Result<GeneratedContext>()>& body);

struct StartupHost {
  platform::Platform platform;
  AppConfig config;
  std::function<Result<GeneratedContext>()> build_context = [] { return build_generated_context(); };
  // The folder of the single-instance lock and socket; without one the application
  // runs unguarded after a warning.
  Result<std::filesystem::path> runtime_dir = err("XDG_RUNTIME_DIR is not set");
  // Creates "main" from the context, runs `setup` once on the loop, then serves the
  // loop; never returns. The host wires its command route to `app` here.
  std::function<void(App& app, const GeneratedContext& context, const std::function<void()>& setup)> run_event_loop;
  std::FILE* err_out = stderr;
};

// Never returns: the process ends from inside the loop or with a start-up failure.
[[noreturn]] void run(StartupHost& host);

}  // namespace ardun
