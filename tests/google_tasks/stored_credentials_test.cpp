#include "google_tasks/stored_credentials.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/headless/headless_platform.hpp"
#include "platform/headless/memory_credentials.hpp"
#include "core/app.hpp"
#include "support/test_paths.hpp"

using namespace ardun;
namespace headless = ardun::platform::headless;
using headless::MemoryCredentials;

namespace {

const std::string kUnavailable = "无法访问系统安全凭据存储；未使用明文文件保存凭据，请稍后重试。";
const std::string kCorrupt = "旧版登录文件损坏，请退出账号并重新登录。";
const std::string kAbcAccountEntry =
    "google_tasks_refresh_v1_ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

StoredUserProfile with_sub(std::string sub) {
  StoredUserProfile p;
  p.sub = std::move(sub);
  return p;
}

struct Fixture {
  ardun::testing::TempDir dir;
  headless::Folders folders{dir.path(), dir.path()};
  headless::TestClock clock;
  headless::RecordingOpener opener;
  headless::RecordingEvents events;
  MemoryCredentials store;
  App app{platform::Platform{.folders = &folders, .clock = &clock, .opener = &opener, .events = &events,
                             .credentials = &store},
          AppConfig{}, 1};

  std::filesystem::path legacy() { return dir.path() / "com.korvanta.ardun" / "google_auth_state.json"; }
  void write_legacy(std::string_view bytes) {
    std::filesystem::create_directories(legacy().parent_path());
    std::ofstream(legacy(), std::ios::binary) << bytes;
  }
  // The stored text of an entry, none when absent.
  std::optional<std::string> stored(std::string_view user) {
    auto r = read_credential(&store, *open_credential_entry(user));
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : std::nullopt;
  }
  void put(std::string_view user, std::string_view text) {
    ASSERT_TRUE(write_credential(&store, *open_credential_entry(user), text).ok());
  }
  Result<std::optional<std::string>> load() { return load_refresh_token(&store, legacy()); }
  bool wrote_anything() {
    for (const auto& [call, target] : store.calls())
      if (call != MemoryCredentials::Call::read) return true;
    return false;
  }
};

}  // namespace

TEST(LegacyMigration, FileMovesIntoTheOlderLayoutAndIsDeleted) {
  Fixture f;
  f.write_legacy(R"( {"profile":{"sub":"s1","email":"e@x","extra":[1]},"refresh_token":"rt-1"} )");
  auto token = f.load();
  ASSERT_TRUE(token.ok()) << token.error();
  EXPECT_EQ(*token, "rt-1");
  EXPECT_EQ(f.stored("google_tasks_refresh_token"), "rt-1");
  EXPECT_EQ(f.stored("google_tasks_user_profile"), R"({"email":"e@x","extra":[1],"sub":"s1"})");
  EXPECT_FALSE(std::filesystem::exists(f.legacy()));
  EXPECT_EQ(current_verified_sub(f.app), "s1");
}

TEST(LegacyMigration, ArrayFormBlankTokenAndExistingEntries) {
  struct Case {
    const char* name;
    const char* file;
    std::optional<std::string> stored_token, stored_profile;  // before
    std::optional<std::string> want_token, want_profile;      // after
  } cases[] = {
      {"array form", R"(["rt-2", ["s", null, null, null]])", {}, {}, "rt-2", R"(["s",null,null,null])"},
      {"blank token", "{\"refresh_token\":\" \\u3000\",\"profile\":{\"sub\":\"s\"}}", {}, {}, {}, R"({"sub":"s"})"},
      {"stored token kept", R"({"refresh_token":"from-file"})", "stored", {}, "stored", {}},
      {"blank stored token replaced", R"({"refresh_token":"from-file"})", "  ", {}, "from-file", {}},
      {"stored profile kept, even empty", R"({"profile":{"sub":"file"}})", {}, "", {}, ""},
      {"null members", R"({"refresh_token":null,"profile":null,"other":5})", {}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    Fixture f;
    if (c.stored_token) f.put("google_tasks_refresh_token", *c.stored_token);
    if (c.stored_profile) f.put("google_tasks_user_profile", *c.stored_profile);
    f.write_legacy(c.file);
    ASSERT_TRUE(f.load().ok()) << c.name;
    EXPECT_EQ(f.stored("google_tasks_refresh_token"), c.want_token) << c.name;
    EXPECT_EQ(f.stored("google_tasks_user_profile"), c.want_profile) << c.name;
    EXPECT_FALSE(std::filesystem::exists(f.legacy())) << c.name;
  }
}

TEST(LegacyMigration, DamagedFileFailsEverySequenceAndStays) {
  const std::string bad[] = {
      "",
      R"({"refresh_token":5})",
      R"({"refresh_token":"a","refresh_token":"b"})",
      R"({"refresh_token":"a"} x)",
      R"(["only one"])",
      R"(["a", null, null])",
      R"("text")",
      "{\"refresh_token\":\"\xFF\"}",
  };
  for (const auto& bytes : bad) {
    Fixture f;
    f.write_legacy(bytes);
    EXPECT_EQ(f.load().error(), kCorrupt) << bytes;
    EXPECT_EQ(store_account_credentials(&f.store, f.legacy(), "abc", "rt").error(), kCorrupt) << bytes;
    EXPECT_EQ(save_stored_profile(f.app, with_sub("s")).error(), kCorrupt) << bytes;
    EXPECT_FALSE(load_stored_profile(f.app)) << bytes;
    EXPECT_FALSE(f.wrote_anything()) << bytes;
    EXPECT_TRUE(std::filesystem::exists(f.legacy())) << bytes;
  }
}

TEST(LegacyMigration, DuplicatesInsideTheProfileValueAreNotDamage) {
  Fixture f;
  f.write_legacy(R"({"profile":{"sub":"a","sub":"b"}})");
  ASSERT_TRUE(f.load().ok());
  EXPECT_EQ(f.stored("google_tasks_user_profile"), R"({"sub":"b"})");
}

TEST(LegacyMigration, UnreadableFileAndFailedStepsAreRetriedLater) {
  Fixture f;
  std::filesystem::create_directories(f.legacy());  // a folder where the file should be
  EXPECT_EQ(f.load().error(), "无法读取旧版登录文件，请检查文件权限后重试。");
  std::filesystem::remove(f.legacy());

  f.write_legacy(R"({"refresh_token":"rt","profile":{"sub":"s"}})");
  f.store.fail_next(MemoryCredentials::Call::write, "Platform secure storage failure: x");
  EXPECT_EQ(f.load().error(), kUnavailable);
  EXPECT_TRUE(std::filesystem::exists(f.legacy()));
  EXPECT_EQ(f.stored("google_tasks_refresh_token"), std::nullopt);

  // The token is copied now, but the stored profile cannot be read: the file stays again.
  f.store.plant_blob("google_tasks_user_profile.Pellumo", "odd");
  EXPECT_EQ(f.load().error(), kUnavailable);
  EXPECT_EQ(f.stored("google_tasks_refresh_token"), "rt");
  EXPECT_TRUE(std::filesystem::exists(f.legacy()));
  ASSERT_TRUE(f.store.delete_blob("google_tasks_user_profile.Pellumo").ok());

  auto token = f.load();
  ASSERT_TRUE(token.ok()) << token.error();
  EXPECT_EQ(*token, "rt");
  EXPECT_EQ(f.stored("google_tasks_user_profile"), R"({"sub":"s"})");
  EXPECT_FALSE(std::filesystem::exists(f.legacy()));
}

TEST(RefreshToken, ActiveAccountDecidesAndBlankSingleTokenIsNone) {
  struct Case {
    const char* name;
    std::optional<std::string> active, account_token, single;
    std::optional<std::string> want;  // the token, or the error text after "error:"
  } cases[] = {
      {"signed out", {}, {}, {}, std::nullopt},
      {"older layout", {}, {}, "single-rt", "single-rt"},
      {"older layout blank", {}, {}, " \t", std::nullopt},
      {"current layout", "abc", "account-rt", "single-rt", "account-rt"},
      {"active without its entry", "abc", {}, "single-rt", std::nullopt},
      {"empty token counts", "abc", "", {}, ""},
      {"blank active id", "  ", {}, {}, "error:GOOGLE_IDENTITY_INVALID"},
  };
  for (const auto& c : cases) {
    Fixture f;
    if (c.active) f.put("google_tasks_active_verified_sub", *c.active);
    if (c.account_token) f.put(kAbcAccountEntry, *c.account_token);
    if (c.single) f.put("google_tasks_refresh_token", *c.single);
    auto got = f.load();
    if (c.want && c.want->rfind("error:", 0) == 0) {
      ASSERT_FALSE(got.ok()) << c.name;
      EXPECT_EQ(got.error(), c.want->substr(6)) << c.name;
      continue;
    }
    ASSERT_TRUE(got.ok()) << c.name;
    EXPECT_EQ(*got, c.want) << c.name;
    auto required = require_refresh_token(f.app);
    if (c.want)
      EXPECT_EQ(*required, *c.want) << c.name;
    else
      EXPECT_EQ(required.error(), "未找到已保存的 Google refresh token，请重新登录。") << c.name;
  }
}

TEST(RefreshToken, StoreWritesAccountEntryThenActiveThenDropsSingleToken) {
  Fixture f;
  f.put("google_tasks_refresh_token", "old-single");
  ASSERT_TRUE(store_account_credentials(&f.store, f.legacy(), "abc", "rt-abc").ok());
  EXPECT_EQ(f.stored(kAbcAccountEntry), "rt-abc");
  EXPECT_EQ(f.stored("google_tasks_active_verified_sub"), "abc");
  EXPECT_EQ(f.stored("google_tasks_refresh_token"), std::nullopt);
  EXPECT_EQ(**f.load(), "rt-abc");

  // The id is stored as given, not trimmed; a blank id writes nothing.
  Fixture g;
  EXPECT_EQ(store_account_credentials(&g.store, g.legacy(), "   ", "rt").error(), "GOOGLE_IDENTITY_INVALID");
  EXPECT_FALSE(g.wrote_anything());
  ASSERT_TRUE(store_account_credentials(&g.store, g.legacy(), " x ", "rt").ok());
  EXPECT_EQ(g.stored("google_tasks_active_verified_sub"), " x ");
}

TEST(RefreshToken, FailureAfterTheTokenKeepsTheOldActiveAccount) {
  Fixture f;
  ASSERT_TRUE(store_account_credentials(&f.store, f.legacy(), "old", "rt-old").ok());
  f.put("google_tasks_refresh_token", "single");
  // The token write goes through; the write of the active account fails.
  f.store.fail_next(MemoryCredentials::Call::write, "Platform secure storage failure: x", 1, /*after=*/1);
  EXPECT_EQ(store_account_credentials(&f.store, f.legacy(), "abc", "rt-abc").error(), kUnavailable);
  EXPECT_EQ(f.stored(kAbcAccountEntry), "rt-abc");  // written before the failure, stays
  EXPECT_EQ(f.stored("google_tasks_active_verified_sub"), "old");
  EXPECT_EQ(f.stored("google_tasks_refresh_token"), "single");
  EXPECT_EQ(**f.load(), "rt-old");

  // A read-back that differs is the verification failure.
  f.store.tamper_next_read(kAbcAccountEntry + ".Pellumo", std::string("x\0", 2));
  EXPECT_EQ(store_account_credentials(&f.store, f.legacy(), "abc", "rt-abc").error(),
            "Windows 凭据保存校验失败；未使用明文文件保存凭据。");
  EXPECT_EQ(f.stored("google_tasks_active_verified_sub"), "old");
}

TEST(StoredProfile, WrittenFormAndWhatReadsAsAProfile) {
  EXPECT_EQ(stored_profile_json({std::string("s"), std::nullopt, std::string("e@x"), std::nullopt}),
            R"({"sub":"s","name":null,"email":"e@x","picture":null})");
  struct Case {
    const char* text;
    std::optional<std::string> sub;
    bool readable;
  } cases[] = {
      {R"({"sub":"s","nickname":"n"})", "s", true},
      {R"( {"picture":"p","sub":null} )", std::nullopt, true},
      {R"(["s","n","e","p"])", "s", true},
      {R"(["s","n","e"])", {}, false},
      {R"("s")", {}, false},
      {"42", {}, false},
      {R"({"sub":1})", {}, false},
      {R"({"sub":"a","sub":"b"})", {}, false},
      {R"({"sub":"s"} {})", {}, false},
      {"", {}, false},
  };
  for (const auto& c : cases) {
    auto p = parse_stored_profile(c.text);
    EXPECT_EQ(p.has_value(), c.readable) << c.text;
    if (p) {
      EXPECT_EQ(p->sub, c.sub) << c.text;
    }
  }
  auto full = parse_stored_profile(R"(["s","n","e","p"])");
  EXPECT_EQ(full->name, "n");
  EXPECT_EQ(full->email, "e");
  EXPECT_EQ(full->picture, "p");
}

TEST(StoredProfile, SaveLoadRoundTripAndVerifiedSub) {
  Fixture f;
  StoredUserProfile p{std::string("s-1"), std::string("Ann"), std::string("a@x"), std::string("https://p/1")};
  ASSERT_TRUE(save_stored_profile(f.app, p).ok());
  EXPECT_EQ(f.stored("google_tasks_user_profile"),
            R"({"sub":"s-1","name":"Ann","email":"a@x","picture":"https://p/1"})");
  auto back = load_stored_profile(f.app);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, "Ann");
  EXPECT_EQ(back->picture, "https://p/1");
  EXPECT_EQ(current_verified_sub(f.app), "s-1");

  struct Case {
    std::optional<std::string> stored;
    std::optional<std::string> sub;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {R"({"sub":""})", std::nullopt},
      {R"({"sub":" "})", " "},
      {R"({"name":"no sub"})", std::nullopt},
      {"17", std::nullopt},
  };
  for (const auto& c : cases) {
    Fixture g;
    if (c.stored) g.put("google_tasks_user_profile", *c.stored);
    EXPECT_EQ(current_verified_sub(g.app), c.sub) << c.stored.value_or("(absent)");
  }
}

TEST(StoredProfile, EveryFailureReadsAsNoProfile) {
  Fixture f;
  ASSERT_TRUE(save_stored_profile(f.app, with_sub("s")).ok());
  f.store.fail_next(MemoryCredentials::Call::read, "Platform secure storage failure: x");
  EXPECT_FALSE(current_verified_sub(f.app));
  f.store.plant_blob("google_tasks_user_profile.Pellumo", "odd");
  EXPECT_FALSE(current_verified_sub(f.app));

  headless::Folders none{std::nullopt, std::nullopt};
  f.app.platform().folders = &none;
  EXPECT_FALSE(current_verified_sub(f.app));
  EXPECT_EQ(save_stored_profile(f.app, with_sub("s")).error(), "unknown path");
  EXPECT_EQ(require_refresh_token(f.app).error(), "unknown path");
}

TEST(StoredCredentials, PoisonedMutexAnswersTheStorageTextOrNoProfile) {
  EXPECT_EXIT(
      {
        Fixture f;
        ASSERT_TRUE(save_stored_profile(f.app, with_sub("s")).ok());
        try {
          auto g = lock_credential_store();
          throw std::runtime_error("failed inside");
        } catch (...) {
        }
        bool ok = f.load().error() == kUnavailable &&
                  store_account_credentials(&f.store, f.legacy(), "abc", "rt").error() == kUnavailable &&
                  save_stored_profile(f.app, with_sub("t")).error() == kUnavailable &&
                  !current_verified_sub(f.app);
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
