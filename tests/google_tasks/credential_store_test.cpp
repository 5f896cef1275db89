/*
 * Checks the stored form of credentials and the texts that failures answer with, using an
 * in-memory store in place of the system one. An entry is opened for a user name and then passed,
 * with a pointer to the store, to the write, read and delete functions. The fake store lists its
 * calls, fails chosen calls, alters what a read returns and takes raw bytes, so failures can be
 * set up one at a time.
 */
#include "google_tasks/credential_store.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/headless/memory_credentials.hpp"

using namespace ardun;
using platform::headless::MemoryCredentials;

namespace {

const std::string kUnavailable = "无法访问系统安全凭据存储；未使用明文文件保存凭据，请稍后重试。";
const std::string kMismatch = "Windows 凭据保存校验失败；未使用明文文件保存凭据。";

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

CredentialEntry entry(std::string_view user) {
  auto e = open_credential_entry(user);
  EXPECT_TRUE(e.ok());
  return *e;
}

}  // namespace

TEST(CredentialStore, EntryIsStoredUnderUserDotServiceAsUtf16Le) {
  MemoryCredentials store;
  CredentialEntry e = entry("google_tasks_user_profile");
  EXPECT_EQ(e.target_name, "google_tasks_user_profile.Pellumo");
  EXPECT_EQ(e.target_alias, "");
  EXPECT_FALSE(e.comment.empty());
  EXPECT_LE(e.comment.size(), 256u);

  ASSERT_TRUE(write_credential_verified(&store, e, R"({"sub":"1"})").ok());
  auto r = store.record("google_tasks_user_profile.Pellumo");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->user, "google_tasks_user_profile");
  EXPECT_EQ(r->comment, e.comment);
  // The length is given because the text holds zero bytes: 11 characters of two bytes each make
  // 22. The zero before the digit is written with three octal digits, since a shorter escape would
  // swallow the 1 and give a single byte.
  EXPECT_EQ(r->blob, std::string("{\0\"\0s\0u\0b\0\"\0:\0\"\0001\0\"\0}\0", 22));
}

// The limit is 2560 bytes of UTF-16. A character outside the basic plane takes a surrogate pair,
// four bytes, so 640 of them fill it exactly.
TEST(CredentialStore, StoredFormRoundTripsEmptyAndNonBmpTexts) {
  MemoryCredentials store;
  CredentialEntry e = entry("round_trip");
  struct Case {
    std::string text;
    std::string blob;
  } cases[] = {
      {"", ""},
      {"\xF0\x9F\x98\x80", std::string("\x3D\xD8\x00\xDE", 4)},  // one pair of surrogates
      {"é中", std::string("\xE9\x00\x2D\x4E", 4)},
      {repeat("\xF0\x9F\x98\x80", 640), repeat(std::string("\x3D\xD8\x00\xDE", 4), 640)},  // at the limit
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(write_credential_verified(&store, e, c.text).ok()) << c.text.size();
    EXPECT_EQ(store.record(e.target_name)->blob, c.blob);
    auto back = read_credential(&store, e);
    ASSERT_TRUE(back.ok());
    // An empty text is stored as an empty blob, so the optional has to tell it from a missing
    // entry. In the double star below, the first unwraps the result and the second the optional.
    ASSERT_TRUE(back->has_value()) << "empty must not read as absent";
    EXPECT_EQ(**back, c.text);
  }
}

// Absence is no error: a read gives an unset optional and a delete succeeds. The second half
// writes first, so that the delete has something to remove.
TEST(CredentialStore, AbsentEntryReadsNoneAndDeletesFine) {
  MemoryCredentials store;
  CredentialEntry e = entry("never_written");
  auto r = read_credential(&store, e);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->has_value());
  EXPECT_TRUE(delete_credential(&store, e).ok());

  ASSERT_TRUE(write_credential(&store, e, "x").ok());
  ASSERT_TRUE(delete_credential(&store, e).ok());
  EXPECT_FALSE(read_credential(&store, e)->has_value());
}

// A user name may have 513 characters and a text 1280 UTF-16 units. Units are what count: 640
// pairs plus "a" make 1281. The byte FF is not valid UTF-8 and has no UTF-16 form.
TEST(CredentialStore, LimitsAreCheckedBeforeAnyCall) {
  MemoryCredentials store;
  EXPECT_TRUE(open_credential_entry(repeat("u", 513)).ok());
  auto too_long = open_credential_entry(repeat("u", 514));
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error(), kUnavailable);

  CredentialEntry e = entry("limits");
  // A second store takes the write that fits, so that the empty call list at the end speaks for
  // the refused ones alone.
  MemoryCredentials accepting;
  EXPECT_TRUE(write_credential(&accepting, e, repeat("a", 1280)).ok());
  for (const std::string& text : {repeat("a", 1281), repeat("\xF0\x9F\x98\x80", 640) + "a", std::string("\xFF")}) {
    EXPECT_EQ(write_credential(&store, e, text).error(), kUnavailable);
    EXPECT_EQ(write_credential_verified(&store, e, text).error(), kUnavailable);
  }
  EXPECT_TRUE(store.calls().empty());
}

// The plain write passes on the exact reason, while write_credential gives the fixed text for the
// same failure. Two cases break two attributes at once to fix the order of checks: user before
// target, and target alias before comment.
TEST(CredentialStore, PlainWriteReportsTheStoresOwnWords) {
  MemoryCredentials store;
  CredentialEntry good = entry("plain");
  auto with = [&](auto change) {
    CredentialEntry e = good;
    change(e);
    return e;
  };
  struct Case {
    CredentialEntry e;
    std::string text;
    std::string want;
  } cases[] = {
      {with([](auto& e) { e.user_name = repeat("u", 514); e.target_name = ""; }), "x",
       "Attribute 'user' is longer than platform limit of 513 chars"},
      {with([](auto& e) { e.target_name = ""; }), "x", "Attribute target is invalid: cannot be empty"},
      {with([](auto& e) { e.target_name = repeat("t", 32768); }), "x",
       "Attribute 'target' is longer than platform limit of 32767 chars"},
      {with([](auto& e) { e.target_alias = repeat("a", 257); e.comment = repeat("c", 257); }), "x",
       "Attribute 'target alias' is longer than platform limit of 256 chars"},
      {with([](auto& e) { e.comment = repeat("c", 257); }), "x",
       "Attribute 'comment' is longer than platform limit of 256 chars"},
      {good, repeat("a", 1281), "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write_credential_plain(&store, c.e, c.text).error(), c.want);
    EXPECT_EQ(write_credential(&store, c.e, c.text).error(), kUnavailable);
    // Read and delete check the entry as write does, but take no text. The last case has a good
    // entry and only its text is too long, so it is left out here.
    if (c.e.user_name != good.user_name || c.e.target_name != good.target_name || c.e.comment != good.comment ||
        !c.e.target_alias.empty()) {
      EXPECT_EQ(read_credential(&store, c.e).error(), kUnavailable);
      EXPECT_EQ(delete_credential(&store, c.e).error(), kUnavailable);
    }
  }
  EXPECT_TRUE(store.calls().empty());

  // Two failures are queued, one for each kind of write; the third write finds none left and
  // succeeds.
  store.fail_next(MemoryCredentials::Call::write, "Couldn't access platform secure storage: no service", 2);
  EXPECT_EQ(write_credential_plain(&store, good, "v").error(), "Couldn't access platform secure storage: no service");
  EXPECT_EQ(write_credential(&store, good, "v").error(), kUnavailable);
  EXPECT_TRUE(write_credential_plain(&store, good, "v").ok());
}

TEST(CredentialStore, StoreFailuresAnswerTheFixedTextAndChangeNothing) {
  MemoryCredentials store;
  CredentialEntry e = entry("failing");
  ASSERT_TRUE(write_credential(&store, e, "before").ok());
  using Call = MemoryCredentials::Call;

  store.fail_next(Call::write, "Platform secure storage failure: boom");
  EXPECT_EQ(write_credential_verified(&store, e, "after").error(), kUnavailable);
  store.fail_next(Call::read, "Platform secure storage failure: boom");
  EXPECT_EQ(read_credential(&store, e).error(), kUnavailable);
  store.fail_next(Call::remove, "Platform secure storage failure: boom");
  EXPECT_EQ(delete_credential(&store, e).error(), kUnavailable);
  // Neither the failed write nor the failed delete may have touched the first value.
  EXPECT_EQ(**read_credential(&store, e), "before");

  EXPECT_EQ(read_credential(nullptr, e).error(), kUnavailable);
  EXPECT_EQ(write_credential_verified(nullptr, e, "x").error(), kUnavailable);
  EXPECT_EQ(delete_credential(nullptr, e).error(), kUnavailable);
}

// A verified write stores the text and reads it back. A text that differs or is missing gives the
// mismatch message, but a read that fails gives the general one, and the written value stays in
// the store.
TEST(CredentialStore, VerifiedWriteReportsADifferingOrMissingReadBack) {
  MemoryCredentials store;
  CredentialEntry e = entry("verified");
  // These ten bytes are "other" in UTF-16, so they decode well and only the comparison can fail.
  store.tamper_next_read(e.target_name, std::string("o\0t\0h\0e\0r\0", 10));
  EXPECT_EQ(write_credential_verified(&store, e, "mine").error(), kMismatch);
  EXPECT_EQ(**read_credential(&store, e), "mine");  // nothing is rolled back

  store.tamper_next_read(e.target_name, std::nullopt);
  EXPECT_EQ(write_credential_verified(&store, e, "again").error(), kMismatch);

  store.fail_next(MemoryCredentials::Call::read, "Platform secure storage failure: gone");
  EXPECT_EQ(write_credential_verified(&store, e, "third").error(), kUnavailable);
  EXPECT_EQ(**read_credential(&store, e), "third");
}

TEST(CredentialStore, BlobsThatAreNotUtf16TextFailToRead) {
  MemoryCredentials store;
  CredentialEntry e = entry("corrupt");
  // In order: an odd number of bytes, a high surrogate at the end, a low surrogate alone, and a
  // high surrogate followed by "a". They are planted directly because encoding a valid text cannot
  // produce them.
  for (const std::string& blob : {std::string("abc"), std::string("\x3D\xD8", 2), std::string("\x00\xDE", 2),
                                  std::string("\x3D\xD8\x61\x00", 4)}) {
    store.plant_blob(e.target_name, blob);
    EXPECT_EQ(read_credential(&store, e).error(), kUnavailable) << blob.size();
  }
}

TEST(CredentialStore, PoisonedMutexAnswersTheStorageText) {
  EXPECT_TRUE(lock_credential_store().ok());
  // The mutex is process-wide: poison it only in a child.
  EXPECT_EXIT(
      {
        try {
          // The guard is destroyed while the exception unwinds this block, which leaves the mutex
          // poisoned. The next lock must then fail with the storage text, and only that makes the
          // child exit with 0.
          auto g = lock_credential_store();
          throw std::runtime_error("failed inside");
        } catch (...) {
        }
        auto again = lock_credential_store();
        std::exit(!again.ok() && again.error() == kUnavailable ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
