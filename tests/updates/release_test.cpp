/*
 * Checks the path from an update manifest to the decision to offer it: strict reading of the JSON,
 * validation of the release against the site and target, and comparison of versions. Most cases
 * start from one good set of release fields and change a single member, so a refusal can be traced
 * to that change. Reading judges only form and types; validation then judges the values and
 * answers with an error code.
 */
#include "updates/release.hpp"

#include <gtest/gtest.h>

#include "common/json.hpp"

using namespace ardun;
using namespace ardun::updates;

namespace {

// The site that download addresses are compared with; its missing port means 443.
constexpr const char* kSite = "https://maker.test";

// Built anew on each call, so a test may change its copy freely.
Json release_fields() {
  return Json{{"id", "rel-1"},
              {"version", "0.1.61"},
              {"platform", "windows"},
              {"arch", "x64"},
              {"filename", "Ardun_0.1.61_x64-setup.exe"},
              {"fileSize", 1234},
              {"notesZh", "修复"},
              {"notesEn", "Fixes"},
              {"downloadUrl", "https://maker.test/downloads/ardun-0.1.61.exe"},
              {"installerType", "exe"},
              {"signature", "c2ln"},
              {"signatureAlgorithm", "minisign"},
              {"isPrerelease", false}};
}

std::string manifest_text(const Json& release) {
  return Json{{"ok", true}, {"schemaVersion", 1}, {"release", release}}.dump();
}

// Goes through read_manifest instead of filling a Release by hand, so the record is what a real
// manifest would give.
Release valid_release() {
  auto m = read_manifest(manifest_text(release_fields()));
  EXPECT_TRUE(m.ok()) << m.error();
  return *m->release;
}

}  // namespace

TEST(ReleaseManifest, ReadsTheRecordsAndWritesTheReleaseInItsOrder) {
  Json fields = release_fields();
  // Absent notes read as empty text, whereas notes that are null are refused in the next test.
  fields.erase("notesZh");
  fields["unknownMember"] = {1, 2};
  // White space around the manifest is allowed; other text after it or a byte order mark before it
  // is not.
  auto m = read_manifest("  " + manifest_text(fields) + "\n");
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_TRUE(m->ok);
  EXPECT_EQ(m->schema_version, 1u);
  ASSERT_TRUE(m->release);
  EXPECT_EQ(m->release->notes_zh, "");
  EXPECT_EQ(m->release->file_size, 1234u);
  // Comparing the text pins the order of the members. The missing notes are written out as an
  // empty string and the unknown member is gone.
  EXPECT_EQ(to_json_text(release_json(*m->release)),
            R"({"id":"rel-1","version":"0.1.61","platform":"windows","arch":"x64",)"
            R"("filename":"Ardun_0.1.61_x64-setup.exe","fileSize":1234,"notesZh":"","notesEn":"Fixes",)"
            R"("downloadUrl":"https://maker.test/downloads/ardun-0.1.61.exe","installerType":"exe",)"
            R"("signature":"c2ln","signatureAlgorithm":"minisign","isPrerelease":false})");

  // No release is a valid answer, whether the member is absent or null, and must not be mistaken
  // for an error.
  for (const char* none : {R"({"ok":true,"schemaVersion":1})", R"({"ok":true,"schemaVersion":1,"release":null})"}) {
    auto empty = read_manifest(none);
    ASSERT_TRUE(empty.ok()) << none;
    EXPECT_FALSE(empty->release) << none;
  }
}

TEST(ReleaseManifest, RefusesWhatIsNotStrictlyAManifest) {
  const std::string good = manifest_text(release_fields());
  auto with = [&](const std::string& key, const Json& value) {
    Json f = release_fields();
    f[key] = value;
    return manifest_text(f);
  };
  auto without = [&](const std::string& key) {
    Json f = release_fields();
    f.erase(key);
    return manifest_text(f);
  };
  // The repeated `ok` is written as literal text because a Json object holds a member only once.
  // 12.0 is refused although its value is whole, since a size must be written as an integer.
  // 4294967296 is 2 to the power of 32, one more than an unsigned 32-bit number can hold.
  struct Case {
    const char* why;
    std::string text;
  } cases[] = {
      {"duplicate manifest member", R"({"ok":true,"ok":true,"schemaVersion":1})"},
      {"duplicate release member",
       good.substr(0, good.size() - 2) + R"(,"version":"9.9.9"}})"},
      {"notes null", with("notesZh", nullptr)},
      {"id null", with("id", nullptr)},
      {"fractional size", with("fileSize", 12.0)},
      {"negative size", with("fileSize", -1)},
      {"size as text", with("fileSize", "1234")},
      {"prerelease as text", with("isPrerelease", "false")},
      {"missing signature", without("signature")},
      {"missing isPrerelease", without("isPrerelease")},
      {"schema beyond 32 bits", R"({"ok":true,"schemaVersion":4294967296})"},
      {"ok as number", R"({"ok":1,"schemaVersion":1})"},
      {"release as array", R"({"ok":true,"schemaVersion":1,"release":[]})"},
      {"trailing text", good + " x"},
      {"two texts", good + good},
      {"byte order mark", "\xEF\xBB\xBF" + good},
      {"not an object", "[1]"},
  };
  for (const auto& c : cases) EXPECT_FALSE(read_manifest(c.text).ok()) << c.why;
}

TEST(ReleaseValidation, AnswersTheFirstBrokenRule) {
  // Platform, installer type and algorithm are matched with their case, but the host and the
  // file's extension are not. Naming port 443 changes nothing for https, while 8443 is another
  // site. An empty query is still a query, and "/downloads/../ardun.exe" resolves to a path
  // outside the downloads folder. The size limit of 536870912 bytes (512 MiB) is inclusive, as is
  // the signature's 8192 characters.
  struct Case {
    const char* member;
    Json value;
    // The longest signature passes as plain repeated letters, so validation does not check that it
    // really is a signature; that is left to the minisign code.
    const char* code;  // "" passes
  } cases[] = {
      {"platform", "Windows", "UNSUPPORTED_TARGET"},
      {"arch", "arm64", "UNSUPPORTED_TARGET"},
      {"downloadUrl", "http://maker.test/downloads/ardun.exe", "INVALID_RELEASE"},
      {"downloadUrl", "https://other.test/downloads/ardun.exe", "INVALID_RELEASE"},
      {"downloadUrl", "https://maker.test:8443/downloads/ardun.exe", "INVALID_RELEASE"},
      {"downloadUrl", "https://maker.test:443/downloads/ardun.exe", ""},
      {"downloadUrl", "https://MAKER.test/downloads/ardun.exe", ""},
      {"downloadUrl", "https://user@maker.test/downloads/ardun.exe", "INVALID_RELEASE"},
      {"downloadUrl", "https://:pw@maker.test/downloads/ardun.exe", "INVALID_RELEASE"},
      {"downloadUrl", "https://maker.test/downloads/ardun.exe?x=1", "INVALID_RELEASE"},
      {"downloadUrl", "https://maker.test/downloads/ardun.exe?", "INVALID_RELEASE"},
      {"downloadUrl", "https://maker.test/downloads/ardun.exe#f", "INVALID_RELEASE"},
      {"downloadUrl", "https://maker.test/files/ardun.exe", "INVALID_RELEASE"},
      {"downloadUrl", "https://maker.test/downloads", "INVALID_RELEASE"},
      {"downloadUrl", "https://maker.test/downloads/../ardun.exe", "INVALID_RELEASE"},
      {"downloadUrl", "not a url", "INVALID_RELEASE"},
      {"fileSize", 0, "INVALID_RELEASE"},
      {"fileSize", 536870913, "INVALID_RELEASE"},
      {"fileSize", 536870912, ""},
      {"installerType", "EXE", "INVALID_RELEASE"},
      {"installerType", "dmg", "INVALID_RELEASE"},
      {"filename", "Ardun.msi", "INVALID_RELEASE"},
      {"filename", "ARDUN.EXE", ""},
      {"filename", "exe", "INVALID_RELEASE"},
      {"signatureAlgorithm", "Minisign", "SIGNATURE_INVALID"},
      {"signature", "", "SIGNATURE_INVALID"},
      {"signature", std::string(8193, 'A'), "SIGNATURE_INVALID"},
      {"signature", std::string(8192, 'A'), ""},
  };
  for (const auto& c : cases) {
    Json f = release_fields();
    f[c.member] = c.value;
    auto m = read_manifest(manifest_text(f));
    // Reading has to succeed for every case, or the refusal would come from the parser and not
    // from the rule being tested.
    ASSERT_TRUE(m.ok()) << m.error();
    Status s = validate_release(*m->release, kSite);
    // The message is evaluated only when the expectation fails, so error() is not asked of a
    // successful status.
    if (std::string(c.code).empty()) EXPECT_TRUE(s.ok()) << c.member << "=" << c.value << ": " << s.error();
    else EXPECT_EQ(s.ok() ? "" : s.error(), c.code) << c.member << "=" << c.value;
  }
  // The target is checked before the address.
  Release both = valid_release();
  both.platform = "linux";
  both.download_url = "http://elsewhere/";
  // Both the target and the address are broken here, so the code tells which rule ran first.
  EXPECT_EQ(validate_release(both, kSite).error(), "UNSUPPORTED_TARGET");
}

TEST(ReleaseVersion, OnlyANewerFullReleaseCounts) {
  // One lower-case "v" is accepted before a candidate, but not two and not a capital. Build text
  // after "+" does not count, so 0.1.60+build.7 equals 0.1.60. A current version may itself be a
  // pre-release, and 0.1.60 is newer than 0.1.60-rc.1.
  struct Case {
    const char* current;
    const char* candidate;
    // Separate from a suffix in the version: either one alone makes the answer false, as with
    // 0.1.61 flagged and 0.2.0-beta.1 unflagged. A malformed version is still an error when the
    // flag is set, as 0.1.61-beta.01 shows with its leading zero.
    bool prerelease_flag;
    const char* answer;  // "true", "false" or the error
  } cases[] = {
      {"0.1.60", "0.1.61", false, "true"},
      {"0.1.60", "v0.1.61", false, "true"},
      {"0.1.60", "0.2.0", false, "true"},
      {"0.1.60", "1.0.0", false, "true"},
      {"0.1.60", "0.1.60", false, "false"},
      {"0.1.60", "0.1.59", false, "false"},
      {"0.1.60", "0.1.60+build.7", false, "false"},
      {"0.1.60", "0.1.61+build.7", false, "true"},
      {"0.1.60", "0.1.61", true, "false"},
      {"0.1.60", "0.2.0-beta.1", false, "false"},
      {"0.1.60-rc.1", "0.1.60", false, "true"},
      {"0.1.60-rc.1", "0.1.59", false, "false"},
      {"0.1.60", "vv0.1.61", false, "INVALID_VERSION"},
      {"0.1.60", "V0.1.61", false, "INVALID_VERSION"},
      {"0.1.60", "01.2.3", false, "INVALID_VERSION"},
      {"0.1.60", "0.1", false, "INVALID_VERSION"},
      {"0.1.60", " 0.1.61", false, "INVALID_VERSION"},
      {"0.1.60", "0.1.61-beta.01", true, "INVALID_VERSION"},
      {"nonsense", "0.1.61", false, "INVALID_VERSION"},
  };
  for (const auto& c : cases) {
    auto r = is_newer_release_version(c.current, c.candidate, c.prerelease_flag);
    // Folds the three outcomes into one text, so that a plain "false" cannot be confused with a
    // version that could not be read.
    std::string got = r.ok() ? (*r ? "true" : "false") : r.error();
    EXPECT_EQ(got, c.answer) << c.current << " -> " << c.candidate << (c.prerelease_flag ? " (pre-release)" : "");
  }
}
