/*
 * Pins down the stored form of a session and the rules for reading it back: the record's text, the
 * name it is filed under, and which malformed input is refused. The later tests save, load and
 * delete through the in-memory credential store and compare its raw content with what the product
 * functions report. An entry is found by service address and Google account together, and a
 * separate marker file can hide it without touching it. Failures must come back as error codes and
 * leave the stored entry in place.
 */
#include "product_identity/product_session_store.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "common/crypto.hpp"
#include "common/utf16.hpp"
#include "google_tasks/credential_store.hpp"
#include "product_identity/product_fixture.hpp"

using namespace ardun;
using namespace ardun::testing;
using Call = platform::headless::MemoryCredentials::Call;

namespace {

StoredRefresh sample_record() {
  return StoredRefresh{ProductUser{"u-1", "google", "sub-1", std::nullopt, true}, "sess-1", "rt-1",
                       "2099-06-01T00:00:00Z", false};
}

// The credential store's key is the entry name with a fixed suffix; the functions under test take
// only address and account.
std::string target_of(const std::string& address, const std::string& sub) {
  return product_session_entry_name(address, sub) + ".Pellumo";
}

// Blobs hold UTF-16LE, so the text is converted before it is compared with the record's UTF-8
// JSON. An absent entry gives nullopt.
std::optional<std::string> stored_text(ProductFixture& f, const std::string& target) {
  auto rec = f.credentials.record(target);
  if (!rec) return std::nullopt;
  return utf16le_to_utf8(rec->blob);
}

}  // namespace

TEST(ProductSessionStore, RecordTextAndEntryNameAreFixed) {
  // The exact text is checked because a renamed field would make records already stored
  // unreadable, just as a changed entry name would leave them unfound.
  EXPECT_EQ(stored_refresh_text(sample_record()),
            R"({"user":{"user_id":"u-1","identity_provider":"google","google_sub":"sub-1","email":null,)"
            R"("email_verified":true},"session_id":"sess-1","refresh_token":"rt-1",)"
            R"("refresh_expires_at":"2099-06-01T00:00:00Z","quarantined":false})");
  const std::string name = product_session_entry_name("https://maker.example", "sub-1");
  // The length is given because a plain literal would end at the zero byte: 21 characters of
  // address, 1 separator and 5 of account make 27.
  EXPECT_EQ(name, "product_refresh_v1_" + sha256_hex(std::string("https://maker.example\0sub-1", 27)));
  EXPECT_NE(name, product_session_entry_name("https://maker.example", "sub-2"));
  EXPECT_NE(name, product_session_entry_name("https://maker.examplf", "sub-1"));
  // The separator keeps the two parts apart.
  EXPECT_NE(product_session_entry_name("https://a", "bc"), product_session_entry_name("https://ab", "c"));
}

TEST(ProductSessionStore, ReadersAreStrict) {
  const std::string user = R"({"user_id":"u","identity_provider":"google","google_sub":"s","email_verified":false})";
  auto stored = [&](const std::string& extra) {
    return R"({"user":)" + user + R"(,"session_id":"i","refresh_token":"t","refresh_expires_at":"e")" + extra + "}";
  };
  // An unknown extra field is accepted, but a missing, repeated or wrongly typed known one is not.
  // Repeats matter most for "quarantined": picking one of true and false could make a quarantined
  // record usable again. The last case shows that repeats inside the nested user are caught too.
  struct Case {
    std::string text;
    bool readable;
  } cases[] = {
      {stored(R"(,"quarantined":true)"), true},
      {stored(R"(,"quarantined":true,"access_token":"x")"), true},
      {stored(""), false},
      {stored(R"(,"quarantined":true,"quarantined":false)"), false},
      {stored(R"(,"quarantined":"yes")"), false},
      {stored(R"(,"quarantined":true,"session_id":"j")"), false},
      {R"({"user":{"user_id":"u","user_id":"v","identity_provider":"google","google_sub":"s","email_verified":false},)"
       R"("session_id":"i","refresh_token":"t","refresh_expires_at":"e","quarantined":false})",
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(read_stored_refresh(c.text).ok(), c.readable) << c.text;

  // An email that is null and one that is absent both read as no email, while email_verified has
  // to be there, and a number is not accepted as user_id.
  struct UserCase {
    Json value;
    bool readable;
    std::optional<std::string> email;
  } users[] = {
      {Json::parse(R"({"user_id":"u","identity_provider":"google","google_sub":"s","email":null,"email_verified":true})"), true, {}},
      {Json::parse(R"({"user_id":"u","identity_provider":"google","google_sub":"s","email_verified":true})"), true, {}},
      {Json::parse(R"({"user_id":"u","identity_provider":"google","google_sub":"s","email":"a@b","email_verified":true})"), true, "a@b"},
      {Json::parse(R"({"user_id":"u","identity_provider":"google","google_sub":"s","email":"a@b"})"), false, {}},
      {Json::parse(R"({"user_id":1,"identity_provider":"google","google_sub":"s","email_verified":true})"), false, {}},
  };
  for (const auto& c : users) {
    auto r = read_product_user(c.value);
    ASSERT_EQ(r.ok(), c.readable) << c.value.dump();
    if (r.ok()) {
      EXPECT_EQ(r->email, c.email);
    }
  }
  // refresh_expires_at is missing; the reader refuses the whole session and does not fill in a
  // default.
  EXPECT_FALSE(read_product_session(Json::parse(
                   R"({"session_id":"i","access_token":"a","access_expires_at":"x","refresh_token":"r"})"))
                   .ok());
}

TEST(ProductSessionStore, UserMustBeThisGoogleAccounts) {
  struct Case {
    ProductUser user;
    bool ok;
  } cases[] = {
      {{"u", "google", "sub-1", std::nullopt, false}, true},
      {{"u", "google", "sub-1", std::string("a@b"), true}, true},
      {{"u", "Google", "sub-1", std::nullopt, false}, false},
      {{" \u3000", "google", "sub-1", std::nullopt, false}, false},
      {{"u", "google", "sub-1", std::string("  "), false}, false},
      {{"u", "google", "SUB-1", std::nullopt, false}, false},
      {{"u", "google", "", std::nullopt, false}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(check_product_user_identity(c.user, "sub-1").ok(), c.ok) << c.user.user_id << c.user.identity_provider << c.user.google_sub;
}

TEST(ProductSessionStore, SaveLoadDeleteAndTheMarker) {
  ProductFixture f;
  const std::string a = "https://maker.example", b = "https://other.example";
  auto marker_a = signed_out_marker_path(*f.app, a, "sub-1");
  ASSERT_TRUE(marker_a.ok());
  EXPECT_EQ(*marker_a, f.data_folder() / "product-auth-state" / (product_session_entry_name(a, "sub-1") + ".signed-out"));

  ASSERT_TRUE(save_stored_refresh(*f.app, a, "sub-1", sample_record()).ok());
  // The same account at a second address, with its own token, so that mixing up the two entries
  // would show.
  StoredRefresh other = sample_record();
  other.refresh_token = "rt-other";
  ASSERT_TRUE(save_stored_refresh(*f.app, b, "sub-1", other).ok());
  EXPECT_EQ(stored_text(f, target_of(a, "sub-1")), stored_refresh_text(sample_record()));

  // The marker hides only its own address's entry; the entry itself stays.
  ASSERT_TRUE(mark_product_signed_out(*f.app, a, "sub-1").ok());
  // Binary mode keeps the bytes as written, with no newline translation, so the size below is
  // exact: 39 characters and the line feed.
  std::ifstream in(*marker_a, std::ios::binary);
  std::string marker_bytes((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(marker_bytes, "local sign-out; contains no credentials\n");
  EXPECT_EQ(marker_bytes.size(), 40u);
  auto hidden = load_stored_refresh(*f.app, *marker_a, a, "sub-1");
  // A hidden entry is a successful load without a value, the same answer as when nothing is
  // stored, so the caller needs no separate case for it.
  ASSERT_TRUE(hidden.ok());
  EXPECT_FALSE(hidden->has_value());
  auto marker_b = signed_out_marker_path(*f.app, b, "sub-1");
  auto shown = load_stored_refresh(*f.app, *marker_b, b, "sub-1");
  ASSERT_TRUE(shown.ok() && shown->has_value());
  EXPECT_EQ((*shown)->refresh_token, "rt-other");
  // With the marker gone the old token is back, which proves that marking alone deletes nothing.
  std::filesystem::remove(*marker_a);
  auto back = load_stored_refresh(*f.app, *marker_a, a, "sub-1");
  ASSERT_TRUE(back.ok() && back->has_value());
  EXPECT_EQ((*back)->refresh_token, "rt-1");

  ASSERT_TRUE(delete_stored_product_session(*f.app, a, "sub-1").ok());
  // Looks in the store itself, since the loader would give the same empty answer for an entry that
  // is merely hidden.
  EXPECT_FALSE(f.credentials.record(target_of(a, "sub-1")));
  EXPECT_TRUE(delete_stored_product_session(*f.app, a, "sub-1").ok());  // absent counts as done
  auto gone = load_stored_refresh(*f.app, *marker_a, a, "sub-1");
  ASSERT_TRUE(gone.ok());
  EXPECT_FALSE(gone->has_value());
}

TEST(ProductSessionStore, FailuresLeaveWhatIsStored) {
  ProductFixture f;
  const std::string a = "https://maker.example";
  auto marker = *signed_out_marker_path(*f.app, a, "sub-1");
  ASSERT_TRUE(save_stored_refresh(*f.app, a, "sub-1", sample_record()).ok());
  const auto before = stored_text(f, target_of(a, "sub-1"));

  // A read-back that differs fails the save.
  StoredRefresh next = sample_record();
  next.refresh_token = "rt-2";
  // The changed bytes are returned for the next read of this entry, so the save can fail only if
  // it reads back what it wrote and compares.
  f.credentials.tamper_next_read(target_of(a, "sub-1"), utf8_to_utf16le("something else").value());
  auto mismatch = save_stored_refresh(*f.app, a, "sub-1", next);
  ASSERT_FALSE(mismatch.ok());
  EXPECT_EQ(mismatch.error().code, "SECURE_STORAGE_UNAVAILABLE");
  EXPECT_TRUE(mismatch.error().local_failure);

  // A record over the store's limits is refused before any write.
  ASSERT_TRUE(save_stored_refresh(*f.app, a, "sub-1", sample_record()).ok());
  // The save just above restores the known record after the failed one. From here the call count
  // must not move, which rules out a read as well as a write.
  const auto calls_before = f.credentials.calls().size();
  StoredRefresh huge = sample_record();
  // 3000 characters take 6000 bytes in UTF-16LE, before the rest of the record is added.
  huge.refresh_token = std::string(3000, 'r');
  auto too_big = save_stored_refresh(*f.app, a, "sub-1", huge);
  ASSERT_FALSE(too_big.ok());
  EXPECT_EQ(too_big.error().code, "SECURE_STORAGE_UNAVAILABLE");
  EXPECT_EQ(f.credentials.calls().size(), calls_before);
  EXPECT_EQ(stored_text(f, target_of(a, "sub-1")), before);

  // An unreadable record is reported and left in place; a failing store is reported.
  f.credentials.plant_blob(target_of(a, "sub-1"), utf8_to_utf16le(R"({"user":{}})").value());
  // The user object is empty and the other fields are absent. The error differs from that of a
  // failing store, so a caller can tell a bad record from a store that cannot be read.
  auto unreadable = load_stored_refresh(*f.app, marker, a, "sub-1");
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error().code, "RESPONSE_INVALID");
  EXPECT_TRUE(f.credentials.record(target_of(a, "sub-1")));
  f.credentials.fail_next(Call::read, "locked");
  auto locked = load_stored_refresh(*f.app, marker, a, "sub-1");
  ASSERT_FALSE(locked.ok());
  EXPECT_EQ(locked.error().code, "SECURE_STORAGE_UNAVAILABLE");
  f.credentials.fail_next(Call::remove, "locked");
  // Unlike deleting an absent entry, which succeeds, a store that refuses the removal is reported
  // and the record is still there.
  EXPECT_EQ(delete_stored_product_session(*f.app, a, "sub-1").error().code, "SECURE_STORAGE_UNAVAILABLE");
  EXPECT_TRUE(f.credentials.record(target_of(a, "sub-1")));

  // No data folder: no marker path, no marker.
  platform::headless::Folders none(std::nullopt, std::nullopt);
  // Both folder locations are empty, so there is nowhere to put the marker; the call must report
  // this, as the sign-out would otherwise seem to be recorded.
  App homeless(platform::Platform{&none, &f.clock}, f.app->config(), 1);
  EXPECT_EQ(mark_product_signed_out(homeless, a, "sub-1").error().code, "SECURE_STORAGE_UNAVAILABLE");
}
