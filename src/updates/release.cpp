/*
 * Reads the update manifest and judges the release in it. The record tables tie JSON member names
 * to struct fields, and read_manifest runs the reply text through them. That settles only shape
 * and types; validate_release then checks the values against the target, the site's host and the
 * size limits, and is_newer_release_version compares versions separately. release_json writes a
 * release back out under the same member names, so a renamed or added member has to change in both
 * the record and the writer.
 */
#include "updates/release.hpp"

#include "common/json_reader.hpp"
#include "common/semver.hpp"
#include "common/text.hpp"
#include "common/url.hpp"

namespace ardun::updates {

namespace {

const json::Record<Release>& release_record() {
  // Built on the first call and shared afterwards; manifest_record nests this same table for its
  // `release` member.
  static const json::Record<Release> r{"Release",
                                       {
                                           json::required_text("id", &Release::id),
                                           json::required_text("version", &Release::version),
                                           json::required_text("platform", &Release::platform),
                                           json::required_text("arch", &Release::arch),
                                           json::required_text("filename", &Release::filename),
                                           json::required_u64("fileSize", &Release::file_size),
                                           json::defaulted("notesZh", &Release::notes_zh, json::text),
                                           json::defaulted("notesEn", &Release::notes_en, json::text),
                                           json::required_text("downloadUrl", &Release::download_url),
                                           json::required_text("installerType", &Release::installer_type),
                                           json::required_text("signature", &Release::signature),
                                           json::required_text("signatureAlgorithm", &Release::signature_algorithm),
                                           json::required_bool("isPrerelease", &Release::is_prerelease),
                                       }};
  return r;
}

const json::Record<Manifest>& manifest_record() {
  static const json::Record<Manifest> r{"Manifest",
                                        {
                                            json::required_bool("ok", &Manifest::ok),
                                            json::required("schemaVersion", &Manifest::schema_version, json::u32),
                                            json::optional("release", &Manifest::release, json::record(release_record())),
                                        }};
  return r;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  // The size test comes first because the subtraction is unsigned and would wrap for a text
  // shorter than the suffix.
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string_view strip_one_v(std::string_view v) {
  // Only one letter goes: "v1.2.0" becomes "1.2.0", while "vv1.2.0" keeps a "v" and is left for
  // the version parser.
  if (!v.empty() && v.front() == 'v') v.remove_prefix(1);
  return v;
}

bool download_address_allowed(std::string_view address, std::string_view site_origin) {
  auto site = url::parse_url(site_origin);
  auto u = url::parse_url(address);
  // A site without a host is refused here, since two absent hosts would compare equal below.
  if (!site.ok() || !u.ok() || !site->host) return false;
  // Only the host comes from the site origin; the scheme and port are fixed, whatever the origin
  // itself uses.
  if (u->scheme != "https" || u->host != site->host) return false;
  // The effective port counts, so an address with no port and one with ":443" both pass, while
  // ":8443" fails.
  if (u->port_or_default() != std::optional<std::uint16_t>(443)) return false;
  if (!u->username.empty() || !u->password.empty()) return false;
  std::string path = u->path_text();
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test.
  if (u->opaque_path || path.size() <= 10 || path.rfind("/downloads/", 0) != 0) return false;
  return !u->query && !u->fragment;
}

}  // namespace

Result<Manifest> read_manifest(std::string_view text) { return json::read_text(text, manifest_record()); }

OrderedJson release_json(const Release& r) {
  OrderedJson j;
  j["id"] = r.id;
  j["version"] = r.version;
  j["platform"] = r.platform;
  j["arch"] = r.arch;
  j["filename"] = r.filename;
  j["fileSize"] = r.file_size;
  j["notesZh"] = r.notes_zh;
  j["notesEn"] = r.notes_en;
  j["downloadUrl"] = r.download_url;
  j["installerType"] = r.installer_type;
  j["signature"] = r.signature;
  j["signatureAlgorithm"] = r.signature_algorithm;
  j["isPrerelease"] = r.is_prerelease;
  return j;
}

Status validate_release(const Release& r, std::string_view site_origin) {
  // The checks run in a fixed order and the first failure names the code, so a release for another
  // platform with a bad address reports the target.
  if (r.platform != "windows" || r.arch != "x64") return err("UNSUPPORTED_TARGET");
  const bool known_type = r.installer_type == "exe" || r.installer_type == "msi" || r.installer_type == "zip";
  // Both size limits are inclusive: 1 and 536870912 bytes pass. The file name is lowered but the
  // type is not, so "Setup.EXE" with type "exe" passes and type "EXE" fails.
  if (!download_address_allowed(r.download_url, site_origin) || r.file_size < 1 || r.file_size > kMaxInstallerSize ||
      !known_type || !ends_with(ascii_lower(r.filename), "." + r.installer_type))
    return err("INVALID_RELEASE");
  // Only the presence and length of the signature are tested here, not whether it decodes.
  if (r.signature_algorithm != "minisign" || r.signature.empty() || r.signature.size() > kMaxSignatureSize)
    return err("SIGNATURE_INVALID");
  return {};
}

Result<bool> is_newer_release_version(std::string_view current, std::string_view candidate, bool is_prerelease) {
  auto now = semver::parse_version(strip_one_v(current));
  if (!now) return err("INVALID_VERSION");
  auto next = semver::parse_version(strip_one_v(candidate));
  if (!next) return err("INVALID_VERSION");
  // Tested after both parses, so a malformed version is an error even for a flagged pre-release.
  // "1.3.0-beta.1" is refused here although it outranks "1.2.0".
  if (is_prerelease || next->is_prerelease()) return false;
  // Build parts never count; a release outranks its own pre-releases.
  return semver::compare_precedence(*next, *now) > 0;
}

}  // namespace ardun::updates
