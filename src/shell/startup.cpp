#include "shell/startup.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <system_error>
#include <thread>

#include "common/process_exit.hpp"
#include "analytics/activity_tracker.hpp"
#include "analytics/analytics_page.hpp"
#include "analytics/analytics_service.hpp"
#include "google_tasks/account_state.hpp"
#include "product_identity/product_identity_state.hpp"
#include "product_identity/product_sign_in.hpp"
#include "shell/autostart.hpp"
#include "shell/main_window.hpp"
#include "shell/setup.hpp"
#include "updates/update_service.hpp"

namespace ardun {

namespace {

std::string os_error(int code) { return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"; }

enum class EntryKind { missing, directory, other };

Result<EntryKind> entry_kind(const std::filesystem::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) {
    if (errno == ENOENT) return EntryKind::missing;
    return err(os_error(errno));
  }
  return S_ISDIR(st.st_mode) ? EntryKind::directory : EntryKind::other;
}

// True when the folder has any entry besides "." and "..".
Result<bool> has_any_entry(const std::filesystem::path& p) {
  DIR* d = ::opendir(p.c_str());
  if (!d) return err(os_error(errno));
  bool any = false;
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    any = true;
    break;
  }
  int read_error = errno;
  ::closedir(d);
  // An entry that cannot be read still counts as an entry.
  if (!any && read_error != 0) return true;
  return any;
}

Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) return err(os_error(errno));
  return {};
}

Status migrate_base(const std::filesystem::path& base, const std::string& identifier) {
  std::filesystem::path legacy = base / kLegacyDataFolderName;
  std::filesystem::path target = base / identifier;
  ARDUN_ASSIGN(EntryKind legacy_kind, entry_kind(legacy));
  if (legacy_kind == EntryKind::missing) return {};
  if (legacy_kind != EntryKind::directory) return err("Unexpected legacy data directory");
  ARDUN_ASSIGN(EntryKind target_kind, entry_kind(target));
  if (target_kind == EntryKind::missing) return rename_no_replace(legacy, target);
  if (target_kind != EntryKind::directory) return err("Unexpected application data directory");
  ARDUN_ASSIGN(bool occupied, has_any_entry(target));
  if (occupied) return {};
  if (::rmdir(target.c_str()) != 0) return err(os_error(errno));
  return rename_no_replace(legacy, target);
}

struct ContextJob {
  const std::function<Result<GeneratedContext>()>* body;
  std::optional<Result<GeneratedContext>> result;
};

void* context_thread_main(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->result.emplace((*job->body)());
  } catch (...) {
    job->result.emplace(err("building the context failed unexpectedly"));
  }
  return nullptr;
}

[[noreturn]] void fail_start(std::FILE* out, const std::string& line) {
  std::fprintf(out, "%s\n", line.c_str());
  std::fflush(out);
  exit_process(kStartupFailureExitCode);
}

}  // namespace

Status migrate_legacy_data_directories(const std::string& identifier, platform::KnownFolders& folders) {
  if (identifier != kAppIdentifier) return {};
  std::set<std::filesystem::path> bases;
  if (auto roaming = folders.roaming_app_data(); roaming.ok()) bases.insert(roaming->lexically_normal());
  if (auto local = folders.local_app_data(); local.ok()) bases.insert(local->lexically_normal());
  for (const auto& base : bases) ARDUN_TRY(migrate_base(base, identifier));
  return {};
}

Result<GeneratedContext> build_context_on_large_stack(const std::function<Result<GeneratedContext>()>& body) {
  ContextJob job{&body, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, context_thread_main, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return err("unable to create thread with 8MiB stack: " + os_error(rc));
  pthread_join(thread, nullptr);
  return std::move(*job.result);
}

void run(StartupHost& host) {
  std::FILE* out = host.err_out;

  // 1. The context, on its own large-stack thread.
  auto context = build_context_on_large_stack(host.build_context);
  if (!context.ok()) {
    if (context.error().rfind("unable to create thread", 0) == 0) fail_start(out, context.error());
    fail_start(out, "failed to build the application context: " + context.error());
  }

  // 2. The data folders, before anything can open them (a second launch does it too).
  if (auto s = migrate_legacy_data_directories(host.config.identifier, *host.platform.folders); !s.ok())
    fail_start(out, std::string(kMigrationFailureText) + ": " + s.error());

  // 3. The application and its services, in order: single instance (claimed when the
  // application is built, below), process control (the loop's exit), login start under
  // "Ardun" without arguments, global shortcuts (none registered natively) and the
  // system opener (the platform's).
  App* app = new App(host.platform, host.config);  // lives until the process ends
  app->manage(std::make_shared<AutostartPlugin>());

  // 4. Managed state, in order. The maker-account state joins between these two as
  // that subsystem lands.
  app->manage(std::make_shared<GoogleTasksState>());
  app->manage(std::make_shared<ProductIdentityState>());
  app->manage<ProductSignInHandoff>(std::make_shared<ProductServiceSignIn>());
  manage_analytics_service(*app);
  app->manage(std::make_shared<updates::UpdateService>());

  // 5. The analytics scheme, served to the sender's web views.
  if (platform::SenderHost* sender = app->platform().sender)
    sender->serve_scheme("adxmetrics", [app](const std::string& path) { return serve_analytics_page(*app, path); });

  // 6. Hooks: the window events of "main"; the setup hook and the command route are
  // handed to the event loop below.
  app->platform().windows->set_event_handler(
      [app](const std::string& label, platform::WindowEvent e) { on_main_window_event(*app, label, e); });

  // 7. Build: the single-instance check hands a second launch over to the running one.
  // The guard keeps its claim for the life of the process (the exit path runs no destructors).
  platform::SingleInstance* guard = host.single_instance;
  std::optional<std::string> unguarded =
      guard ? guard->unavailable() : std::optional<std::string>("XDG_RUNTIME_DIR is not set");
  if (!unguarded) {
    auto running = guard->claim(host.config.identifier, [app] { on_second_instance(*app, {}, ""); });
    if (!running.ok()) fail_start(out, "Ardun 启动失败: " + running.error());
    if (!*running) exit_process(0);
  } else {
    std::fprintf(out, "Ardun runs without the single-instance check: %s\n", unguarded->c_str());
  }

  // 8. The loop: "main" from the configuration, then the setup hook once.
  host.run_event_loop(*app, *context, [app, out] {
    auto start_tracker = [app, out](bool stores_ready) {
      try {
        std::thread([app, stores_ready] {
          platform::Clock* clock = app->platform().clock;
          run_activity_tracker(*app, stores_ready, [clock] { clock->sleep_for(std::chrono::seconds(1)); });
        }).detach();
      } catch (const std::system_error& e) {
        fail_start(out, std::string("failed to start the activity tracker: ") + e.what());
      }
    };
    if (auto s = setup_app(*app, start_tracker); !s.ok())
      fail_start(out, "error while running the setup hook: " + s.error());
  });
  exit_process(0);
}

}  // namespace ardun
