/*
 * Checks how the Google OAuth client id and client secret are looked up and saved. A lookup tries
 * the environment variable, then the saved credential entry, then the built-in value, and fails
 * with a text specific to that value when none gives anything. A save trims and checks the input
 * before it writes, so a refused value leaves the previous entry in place. AccountFixture supplies
 * the app and an in-memory store that can be told to fail and that records its calls, which lets
 * the tests count writes as well as compare values.
 */
#include "google_tasks/oauth_client_config.hpp"

#include <gtest/gtest.h>

#include "account_fixture.hpp"

using namespace ardun;
using ardun::testing::AccountFixture;
using ardun::testing::config_with_client;
using ardun::testing::ScopedEnv;
using Call = ardun::platform::headless::MemoryCredentials::Call;

namespace {

const std::string kUnavailable = "无法访问系统安全凭据存储；未使用明文文件保存凭据，请稍后重试。";
const std::string kValidId = "123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com";

// Where one of the two values lives; the resolve rules are the same for both.
struct Which {
  const char* name;
  const char* env_var;
  std::string_view entry;
  std::string missing;
  // A pointer to the resolve function, so one loop can run the same cases for the id and the
  // secret.
  Result<std::string> (*resolve)(App&);
};

const Which kBoth[] = {
    {"client id", "GOOGLE_TASKS_CLIENT_ID", "google_tasks_client_id", "请先配置 Google OAuth Client ID",
     &resolve_client_id},
    {"client secret", "GOOGLE_TASKS_CLIENT_SECRET", "google_tasks_client_secret",
     "请先配置 Google OAuth Client Secret", &resolve_client_secret},
};

// The state of the saved entry before a lookup. With odd_blob an entry exists but does not read
// back as text; with read_fails the read itself reports an error. A lookup treats both like a
// missing entry.
enum class Stored { none, text, odd_blob, read_fails };

struct ResolveCase {
  const char* name;
  // No value means the variable is unset, which is a different case from set but empty.
  std::optional<std::string> env;
  Stored stored;
  std::string stored_text;
  std::string builtin;
  std::optional<std::string> expected;  // none: the missing text
};

}  // namespace

TEST(ClientConfig, ResolvePrecedenceForIdAndSecret) {
  // Each source is trimmed before it is judged, and Unicode spaces count as white space. In the
  // second case the variable holds a space, U+00A0 and U+2003, which trims to nothing, so the
  // lookup moves on to " saved\n" and answers "saved". Trimming covers the built-in value too: "
  // builtin " gives "builtin", and a blank one counts as absent.
  const ResolveCase cases[] = {
      {"environment first, trimmed", " \u3000from-env\t", Stored::text, "saved", "builtin", "from-env"},
      {"blank environment falls to the saved value", " \u00a0\u2003", Stored::text, " saved\n", "builtin", "saved"},
      {"environment that is not UTF-8 counts as unset", "\xff\xfe", Stored::text, "saved", "builtin", "saved"},
      {"empty environment", "", Stored::none, "", " builtin ", "builtin"},
      {"blank saved value falls to the built-in", std::nullopt, Stored::text, " \u3000 ", "builtin", "builtin"},
      {"empty saved value falls to the built-in", std::nullopt, Stored::text, "", "builtin", "builtin"},
      {"unreadable saved value falls to the built-in", std::nullopt, Stored::odd_blob, "", "builtin", "builtin"},
      {"failed read falls to the built-in", std::nullopt, Stored::read_fails, "", "builtin", "builtin"},
      {"nothing anywhere", std::nullopt, Stored::none, "", "", std::nullopt},
      {"blank built-in", std::nullopt, Stored::text, "  ", " \t", std::nullopt},
  };
  for (const Which& which : kBoth) {
    for (const ResolveCase& c : cases) {
      SCOPED_TRACE(std::string(which.name) + ": " + c.name);
      // A new fixture per case keeps entries and planned failures from carrying over. Both
      // built-ins get the same text, so the case works for whichever value is being resolved.
      AccountFixture f(config_with_client(c.builtin, c.builtin));
      ScopedEnv env(which.env_var, c.env);
      switch (c.stored) {
        case Stored::none: break;
        case Stored::text: f.put(which.entry, c.stored_text); break;
        case Stored::odd_blob: f.store.plant_blob(AccountFixture::target(which.entry), "odd"); break;
        case Stored::read_fails: f.store.fail_next(Call::read, "Platform secure storage failure: x", -1); break;
      }
      auto r = which.resolve(f.app);
      if (c.expected) {
        ASSERT_TRUE(r.ok()) << r.error();
        // Comparing inside EXPECT_TRUE means a failure does not print the two values.
        EXPECT_TRUE(*r == *c.expected);
      } else {
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), which.missing);
      }
    }
  }
}

TEST(ClientConfig, EachValueResolvesOnItsOwnAndNothingIsCached) {
  // There is a built-in id but no built-in secret, so one lookup succeeds while the other fails on
  // the same app.
  AccountFixture f(config_with_client("builtin-id", ""));
  EXPECT_EQ(*resolve_client_id(f.app), "builtin-id");
  EXPECT_EQ(resolve_client_secret(f.app).error(), "请先配置 Google OAuth Client Secret");
  ASSERT_TRUE(save_client_secret(f.app, "saved-secret").ok());
  EXPECT_TRUE(resolve_client_secret(f.app).ok());
  {
    ScopedEnv env("GOOGLE_TASKS_CLIENT_ID", "env-id");
    EXPECT_EQ(*resolve_client_id(f.app), "env-id");
    // Saving while the variable is set still writes the entry.
    ASSERT_TRUE(save_client_id(f.app, kValidId).ok());
    EXPECT_EQ(*resolve_client_id(f.app), "env-id");
  }
  // With the variable gone, the id saved inside the block appears, ahead of "builtin-id". The
  // earlier lookups on the same app left nothing behind that could mask it.
  EXPECT_EQ(*resolve_client_id(f.app), kValidId);
}

TEST(ClientConfig, SaveClientIdChecksBeforeWriting) {
  struct Case {
    const char* name;
    std::string entered;
    std::optional<std::string> error;  // none: stored as `stored`
    std::string stored;
  };
  const std::string malformed = "Client ID 格式看起来不正确，请确认复制的是 Desktop App Client ID";
  // Input is trimmed first, then checked for emptiness, then for its ending. The ending is
  // compared case-sensitively and includes its leading dot. Nothing is required in front of it, so
  // the suffix alone is accepted.
  const Case cases[] = {
      {"empty", "", "Client ID 不能为空", ""},
      {"only white space", " \t\u00a0\u3000\n", "Client ID 不能为空", ""},
      {"too short", "abc", malformed, ""},
      {"suffix in another case", "1-abc.APPS.googleusercontent.com", malformed, ""},
      {"suffix not at the end", "1-abc.apps.googleusercontent.com.example", malformed, ""},
      {"suffix without its dot", "apps.googleusercontent.com", malformed, ""},
      {"suffix alone", ".apps.googleusercontent.com", std::nullopt, ".apps.googleusercontent.com"},
      {"trimmed before the checks", "\u3000 " + kValidId + " \n", std::nullopt, kValidId},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AccountFixture f;
    f.put("google_tasks_client_id", "previous");
    // The count is taken after the old value is planted, so a difference later can come only from
    // the save under test.
    std::size_t writes = f.writes();
    Status s = save_client_id(f.app, c.entered);
    if (c.error) {
      // error() is read only on failure; an unexpected success shows up as an empty string that
      // does not match.
      EXPECT_EQ(s.ok() ? "" : s.error(), *c.error);
      EXPECT_EQ(f.writes(), writes);
      EXPECT_EQ(f.stored("google_tasks_client_id"), "previous");
    } else {
      ASSERT_TRUE(s.ok()) << s.error();
      EXPECT_EQ(f.stored("google_tasks_client_id"), c.stored);
    }
  }
}

TEST(ClientConfig, SaveClientSecretTrimsAndRefusesBlank) {
  AccountFixture f;
  // U+2028, the line separator, counts as white space as well.
  for (std::string blank : {"", "  ", "\u2028\u3000"}) {
    Status s = save_client_secret(f.app, blank);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), "Client Secret 不能为空");
  }
  EXPECT_EQ(f.writes(), 0u);
  // Only the ends are trimmed; the space inside the secret is kept.
  ASSERT_TRUE(save_client_secret(f.app, "\tGOCSPX-secret value \n").ok());
  // Stored as plain text without read-back: one write, no read.
  auto calls = f.store.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, Call::write);
  EXPECT_EQ(calls[0].second, "google_tasks_client_secret.Pellumo");
  EXPECT_TRUE(f.stored("google_tasks_client_secret") == "GOCSPX-secret value");
}

TEST(ClientConfig, FailedSaveAnswersTheStoresWordsAndKeepsThePreviousValue) {
  AccountFixture f;
  f.put("google_tasks_client_id", "previous-id");
  f.put("google_tasks_client_secret", "previous-secret");
  // Set after both old values are planted, so the planned failure hits the save and not the setup.
  f.store.fail_next(Call::write, "Platform secure storage failure: Windows error code 5");
  Status s = save_client_id(f.app, kValidId);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "Platform secure storage failure: Windows error code 5");
  EXPECT_EQ(f.stored("google_tasks_client_id"), "previous-id");

  // Too long for the store: refused before any call, the limit named, the value not.
  std::size_t calls = f.store.calls().size();
  // The limit applies to the UTF-16 size: 1281 characters take 2562 bytes, just over 2560, while
  // 1280 would fit exactly.
  s = save_client_secret(f.app, std::string(1281, 's'));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
  EXPECT_EQ(f.store.calls().size(), calls);
  EXPECT_TRUE(f.stored("google_tasks_client_secret") == "previous-secret");

  // No store at all.
  f.app.platform().credentials = nullptr;
  // With a null store, saving answers an error instead of dereferencing the pointer. Only the
  // start of the text is pinned.
  s = save_client_id(f.app, kValidId);
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(s.error().starts_with("Couldn't access platform secure storage: ")) << s.error();
}
