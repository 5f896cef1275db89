/*
 * Checks how the stored consent record is loaded, normalised and saved, using real files in a
 * fresh data folder. A load fills the record, remembers the path of the state file and writes the
 * accepted state back at once, so the tests compare both the record and the exact bytes on disk.
 * Saving goes through a second name, analytics-state.next, which is then renamed over the state
 * file. The tests make either step fail by putting a folder where a file is expected.
 */
#include "analytics/analytics_state.hpp"

#include <gtest/gtest.h>

#include "analytics/analytics_fixture.hpp"

using namespace ardun;
using ardun::testing::read_file;
using ardun::testing::write_file;

namespace {

// 32 letters and digits, the accepted form. The refused epochs in the table below differ from it
// by one missing character or by a hyphen at the end.
constexpr const char* kEpoch = "AbCdEfGhIjKlMnOpQrStUvWxYz012345";
// Compared byte for byte with the file, so the member order and the lack of white space count too.
constexpr const char* kCleared =
    R"({"enabled":false,"epoch":null,"first_seen":false,"observed_version":null,"pending_update":null})";

class AnalyticsStateTest : public ardun::testing::AnalyticsFixture {};

}  // namespace

TEST_F(AnalyticsStateTest, LoadKeepsOnlyWhatTheReadingRulesAllowAndSavesItAtOnce) {
  struct Case {
    const char* label;
    // An empty string still creates a file, one with no bytes. The difference matters: an empty
    // file turns consent off, a missing one turns it on.
    std::optional<std::string> file;  // none: no state file
    std::string saved;                // the file afterwards
  };
  const std::string full_disabled = std::string(R"({"enabled":false,"epoch":")") + kEpoch +
                                    R"(","first_seen":true,"observed_version":"0.1.59","pending_update":{"target":"0.1.60","previous":"0.1.59"}})";
  const std::string full_enabled = std::string(R"({"enabled":true,"epoch":")") + kEpoch +
                                   R"(","first_seen":true,"observed_version":"0.1.60","pending_update":null})";
  // One broken rule discards the whole file, not just the bad member: the case with the
  // 31-character epoch also loses its valid first_seen.
  const Case cases[] = {
      {"disabled keeps everything", full_disabled, full_disabled},
      {"enabled with a valid epoch keeps everything", full_enabled, full_enabled},
      {"members in another order and white space",
       std::string(" {\"observed_version\":\"0.1.60\",\n\"first_seen\":true, \"epoch\":\"") + kEpoch +
           "\", \"enabled\":true }\n",
       full_enabled},
      {"missing members are false and null", "{}", kCleared},
      {"inner pending_update members beyond the two are ignored",
       R"({"pending_update":{"previous":"0.1.59","target":"0.1.60","note":1}})",
       R"({"enabled":false,"epoch":null,"first_seen":false,"observed_version":null,"pending_update":{"target":"0.1.60","previous":"0.1.59"}})"},
      {"enabled with a 31-character epoch", R"({"enabled":true,"epoch":"AbCdEfGhIjKlMnOpQrStUvWxYz01234","first_seen":true})",
       kCleared},
      {"enabled with a hyphen in the epoch",
       R"({"enabled":true,"epoch":"AbCdEfGhIjKlMnOpQrStUvWxYz01234-","observed_version":"0.1.60"})", kCleared},
      {"enabled without an epoch", R"({"enabled":true,"first_seen":true})", kCleared},
      {"an extra member", std::string(R"({"enabled":false,"epoch":")") + kEpoch + R"(","extra":1})", kCleared},
      {"a repeated member", R"({"enabled":false,"first_seen":true,"first_seen":true})", kCleared},
      {"a wrong type", R"({"enabled":"false"})", kCleared},
      {"null for a boolean", R"({"enabled":null})", kCleared},
      {"an array", R"([false,null,true,null,null])", kCleared},
      {"pending_update as an array", R"({"pending_update":["0.1.60","0.1.59"]})", kCleared},
      {"pending_update without previous", R"({"pending_update":{"target":"0.1.60"}})", kCleared},
      {"text after the object", R"({"enabled":false} x)", kCleared},
      {"an empty file", "", kCleared},
  };
  for (const Case& c : cases) {
    // Removes what the case before saved, so that only this case's bytes are read.
    std::filesystem::remove_all(data_folder());
    if (c.file) write_file(state_file(), *c.file);
    // A new record for each case, so no value loaded earlier can pass for one read now.
    record() = new_analytics_state(std::chrono::steady_clock::now());
    load_analytics_state(record(), data_folder());
    EXPECT_EQ(read_file(state_file()), c.saved) << c.label;
    EXPECT_EQ(serialize_analytics_state(persisted_of(record())), c.saved) << c.label;
    EXPECT_EQ(record().state_path, state_file()) << c.label;
    // A leftover here would mean that the save stopped before its rename.
    EXPECT_FALSE(std::filesystem::exists(data_folder() / "analytics-state.next")) << c.label;
  }
}

TEST_F(AnalyticsStateTest, AMissingFileMeansConsentWithAFreshEpoch) {
  load_analytics_state(record(), data_folder());
  ASSERT_TRUE(record().enabled);
  ASSERT_TRUE(record().epoch);
  // The epoch is generated and differs from run to run, so its form is checked here and its value
  // is spliced into the expected text below.
  EXPECT_TRUE(is_analytics_epoch(*record().epoch));
  EXPECT_EQ(read_file(state_file()), R"({"enabled":true,"epoch":")" + *record().epoch +
                                         R"(","first_seen":false,"observed_version":null,"pending_update":null})");
  // A second process reads the same consent back.
  AnalyticsRecord again = new_analytics_state(std::chrono::steady_clock::now());
  // Had the load made a new epoch instead of reading the saved one, the two would differ.
  load_analytics_state(again, data_folder());
  EXPECT_EQ(again.epoch, record().epoch);
}

TEST_F(AnalyticsStateTest, AFileThatCannotBeReadOrSavedLeavesConsentOff) {
  // The state file's name taken by a folder: unreadable, and the rename over it fails.
  std::filesystem::create_directories(state_file());
  load_analytics_state(record(), data_folder());
  EXPECT_FALSE(record().enabled);
  // A default-constructed value is the fully cleared state: off, with no epoch.
  EXPECT_EQ(persisted_of(record()), PersistedAnalytics{});
  std::filesystem::remove_all(state_file());

  // No file (consent would be on) but the save cannot go through: off in memory.
  std::filesystem::create_directories(data_folder() / "analytics-state.next");
  // A new record, so that consent being off below comes from this load and not from the one
  // before.
  record() = new_analytics_state(std::chrono::steady_clock::now());
  load_analytics_state(record(), data_folder());
  EXPECT_FALSE(record().enabled);
  EXPECT_FALSE(record().epoch);
  EXPECT_FALSE(std::filesystem::exists(state_file()));
}

TEST_F(AnalyticsStateTest, SaveFailuresLeaveTheRecordAndTheFileAsTheyWere) {
  // No load has run in this test yet, and the save is refused with a text of its own, distinct
  // from that of a failed write.
  EXPECT_EQ(save_analytics_state(record()).error(), "Analytics preferences are unavailable");
  load_analytics_state(record(), data_folder());
  const std::string before = read_file(state_file());
  const PersistedAnalytics persisted = persisted_of(record());
  std::filesystem::create_directories(data_folder() / "analytics-state.next");
  // Changed in memory only. The failed save must neither undo this nor let it reach the file.
  record().first_seen = true;
  EXPECT_EQ(save_analytics_state(record()).error(), "Could not save analytics preference");
  EXPECT_TRUE(record().first_seen);
  EXPECT_EQ(read_file(state_file()), before);
  std::filesystem::remove_all(data_folder() / "analytics-state.next");
  // The folder is made again when it went away.
  std::filesystem::remove_all(data_folder());
  ASSERT_TRUE(save_analytics_state(record()).ok());
  // The state from before the change plus the one changed member, which shows that the later save
  // wrote the record and lost nothing else.
  PersistedAnalytics expected = persisted;
  expected.first_seen = true;
  EXPECT_EQ(*parse_analytics_state(read_file(state_file())), expected);
}
