/*
 * Takes the update commands from the front end to the functions in updates. A handler settles its
 * arguments and the calling window while it still holds the call, then gives the job its own copy
 * of the UpdateEnvironment. Installing has further conditions, checked before the job starts.
 */
#include "shell/commands/update_commands.hpp"

#include "shell/dispatcher.hpp"
#include "shell/main_window.hpp"
#include "sync_engine/queue_status.hpp"
#include "updates/installation.hpp"
#include "updates/installer_download.hpp"
#include "updates/release_check.hpp"

namespace ardun::commands {

namespace {

Answer null_or(Status s) {
  if (!s.ok()) return std::move(s).take_error();
  return OrderedJson();
}

// The window check that the update commands make themselves.
bool called_from_main(Call& call) {
  // A refusal is answered right here, so a handler that gets false must return without answering
  // again.
  auto window = calling_window(call.inv);
  if (!window.ok()) {
    call.fail(window.error());
    return false;
  }
  if (*window != kMainWindowLabel) {
    call.fail("WINDOW_FORBIDDEN");
    return false;
  }
  return true;
}

}  // namespace

updates::UpdateEnvironment update_environment(App& app) {
  updates::UpdateEnvironment env;
  env.service = &app.state<updates::UpdateService>();
  env.config = &app.config();
  env.clock = app.platform().clock;
  // Holds a reference to the application, which must therefore outlive every copy of the
  // environment. The folder is resolved when the function is called, not when the environment is
  // built.
  env.data_folder = [&app] { return resolve_app_data_folder(app); };
  env.launcher = app.platform().installer;
  env.loop = app.platform().loop;
  return env;
}

void handle_check_product_update(Call call) {
  auto startup = read_bool_argument(call.inv, "startup");
  if (!startup.ok()) return call.fail(startup.error());
  if (!called_from_main(call)) return;
  auto env = update_environment(*call.app);
  run_blocking(
      std::move(call),
      [env, startup = *startup]() -> Answer {
        ARDUN_ASSIGN(auto found, updates::run_release_check(env, startup));
        // No release to offer is a success with an empty answer, not an error.
        if (!found) return OrderedJson();
        return updates::release_json(*found);
      },
      TaskFailure::internal_error);
}

void handle_download_product_update(Call call) {
  auto channel = read_channel_argument(call.inv, "onProgress");
  if (!channel.ok()) return call.fail(channel.error());
  if (!called_from_main(call)) return;
  auto env = update_environment(*call.app);
  run_blocking(
      std::move(call),
      [env, channel = *channel]() -> Answer { return null_or(updates::download_release_installer(env, channel.get())); },
      TaskFailure::internal_error);
}

void handle_install_product_update(Call call) {
  if (!called_from_main(call)) return;
  App& app = *call.app;
  // The user may still lose work: a visible quick-add draft, or changes not yet at Google.
  platform::WindowHost& windows = *app.platform().windows;
  if (windows.exists(kQuickAddWindowLabel)) {
    auto visible = windows.is_visible(kQuickAddWindowLabel);
    // A failed visibility query counts as a visible draft, so doubt stops the installation.
    if (!visible.ok() || *visible) return call.fail("SAVE_DRAFT");
  }
  // Settled before the job is queued. A queue status that cannot be obtained stops the
  // installation just as pending changes do.
  auto queue = await_queue_status_task(app, true);
  if (!queue.ok()) return call.fail(queue.error());
  if (holds_back_installation(*queue)) return call.fail(std::string(kSyncPendingText));
  auto env = update_environment(app);
  run_blocking(
      std::move(call), [env]() -> Answer { return null_or(updates::install_downloaded_update(env)); },
      TaskFailure::internal_error);
}

}  // namespace ardun::commands
