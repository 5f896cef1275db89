/*
 * Fetches the latest release, validates it, compares it with the running version and stores the
 * outcome in the shared UpdateService. The busy flag is held for the whole check, while the
 * release lock is taken only after the network work is done.
 */
#include "updates/release_check.hpp"

#include "core/maker_site_client.hpp"
#include "core/app.hpp"

namespace ardun::updates {

namespace {

Result<std::optional<Release>> fetch_newer_release(const UpdateEnvironment& env) {
  const AppConfig& config = *env.config;
  ARDUN_ASSIGN(auto client, build_service_http_client(config, kReleaseCheckTimeoutSeconds));
  auto request = ServiceRequest::get(config.site_base + kLatestReleasePath);
  request.header("Cache-Control", "no-cache");
  ARDUN_ASSIGN(auto reply, client.send(request));
  if (reply.status() < 200 || reply.status() > 299) return err("CHECK_FAILED");
  ARDUN_ASSIGN(std::string body, read_service_json_text(reply));
  auto manifest = read_manifest(body);
  if (!manifest.ok()) return err(std::string(kInvalidResponseCode));
  if (!manifest->ok || manifest->schema_version != 1) return err("UNSUPPORTED_SCHEMA");
  // Nothing offered is a success with an empty value, the same answer as a release that is not
  // newer.
  if (!manifest->release) return std::optional<Release>();
  const Release& release = *manifest->release;
  // A malformed release fails the check even when it is not newer.
  ARDUN_TRY(validate_release(release, config.site_base));
  ARDUN_ASSIGN(bool newer, is_newer_release_version(config.version, release.version, release.is_prerelease));
  if (!newer) return std::optional<Release>();
  return std::optional<Release>(release);
}

}  // namespace

Result<std::optional<Release>> run_release_check(const UpdateEnvironment& env, bool startup) {
  UpdateService& service = *env.service;
  auto busy = BusyGuard::take(service);
  if (!busy) return err(std::string(kUpdateBusyCode));

  // The flag is set before the fetch, so a failed first check also counts as done. A check without
  // `startup` never touches it, and a refusal for being busy returns earlier and leaves it unset.
  if (startup && service.startup_check_done.exchange(true)) {
    auto guard = service.release_lock.lock();
    if (!guard.ok()) return err(std::string(kInternalErrorCode));
    return service.last_release;
  }

  ARDUN_ASSIGN(std::optional<Release> found, fetch_newer_release(env));
  auto guard = service.release_lock.lock();
  if (!guard.ok()) return err(std::string(kInternalErrorCode));
  // Reached only after a successful fetch: an empty result clears the remembered release, while an
  // error leaves the old one.
  service.last_release = found;
  return found;
}

}  // namespace ardun::updates
