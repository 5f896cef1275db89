/*
 * Builds accounts in a credential store, runs the status report and the sign-out on them, and
 * compares exact JSON, event lines, leftover entries and error texts. Most cases get their own
 * AccountFixture, seeded through sign_in, put or write_legacy and then, where a failure is wanted,
 * given a fault such as fail_next, plant_blob, a poisoned lock or folders without paths. Sign-out
 * runs in a fixed order that the tests pin down: access lock, generation and switch events, token
 * cache, data folder, deletions, then the status event. Where events are cleared, this happens
 * after seeding and just before sign-out, so that the list holds only what sign-out sent.
 */
#include "google_tasks/account_status.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>

#include "account_fixture.hpp"

using namespace ardun;
using ardun::testing::AccountFixture;
using ardun::testing::ada_profile;
using ardun::testing::config_with_client;
using Call = ardun::platform::headless::MemoryCredentials::Call;

namespace {

// Expected for a corrupt entry, a failed read, a failed deletion and a poisoned credential mutex
// alike. The store's own message, such as kFailure, is replaced by this text.
const std::string kUnavailable = "无法访问系统安全凭据存储；未使用明文文件保存凭据，请稍后重试。";
// The error of a lock that is taken after an exception has unwound through an earlier holder, as
// poison() arranges.
const std::string kPoisoned = "poisoned lock: another task failed inside";
const std::string kFailure = "Platform secure storage failure: x";

// Spells the expected JSON out by hand, so a changed member order fails as well as a changed
// value. One flag drives the four user members, because they come from the profile together, and
// the hint is the email. The sub has its own flag, since a profile can show without it. For
// example, (true, false, false, false, 1) gives configured true, signed_in false, five nulls and
// account_generation 1.
std::string status_text(bool configured, bool signed_in, bool profile, bool sub, int generation) {
  // An absent value is a bare null, not a quoted one. Values are pasted in without escaping, so
  // they must not hold quotes or backslashes.
  auto text = [](bool present, const char* v) { return present ? std::string("\"") + v + "\"" : std::string("null"); };
  return std::string("{\"configured\":") + (configured ? "true" : "false") +
         ",\"signed_in\":" + (signed_in ? "true" : "false") + ",\"user_hint\":" + text(profile, "ada@example.com") +
         ",\"user_name\":" + text(profile, "Ada") + ",\"user_email\":" + text(profile, "ada@example.com") +
         ",\"user_picture\":" + text(profile, "https://pictures.example/ada") +
         ",\"google_data_sub\":" + text(sub, "sub-1") + ",\"account_generation\":" + std::to_string(generation) + "}";
}

// Folds a failure into the same string, so one comparison covers both outcomes and a mismatch
// prints the error text.
std::string status_json(AccountFixture& f) {
  auto s = build_google_auth_status(f.app);
  if (!s.ok()) return "error: " + s.error();
  return to_json_text(serialize_google_auth_status(*s));
}

// The payload sent between the raised generation and the final status. Its sub is null whichever
// account was signed in.
std::string switching(int generation) {
  return R"({"account_generation":)" + std::to_string(generation) + R"(,"google_data_sub":null,"switching":true})";
}

// The events as "name payload" lines.
std::vector<std::string> event_lines(AccountFixture& f) {
  std::vector<std::string> out;
  for (const auto& e : f.events.events()) {
    // Only the place of this event in the sequence is compared, so its payload is left out of the
    // line.
    if (e.name == kProductAccountChangedEvent)
      out.push_back("product");
    else
      out.push_back(e.name + " " + to_json_text(e.payload));
  }
  return out;
}

// The three events of a full sign-out, in order. A caller that expects no status drops the last
// one.
std::vector<std::string> sign_out_events(const std::string& status, int generation) {
  return {"product", std::string(kGoogleAccountChangedEvent) + " " + switching(generation),
          std::string(kGoogleAccountChangedEvent) + " " + status};
}

void poison(PoisonMutex& m) {
  try {
    // The guard needs a name: a temporary would be released at the end of this statement, before
    // the throw, and the mutex would not be poisoned. Unwinding has to pass through the held
    // guard.
    auto g = m.lock();
    throw std::runtime_error("failed inside");
  } catch (...) {
  }
}

}  // namespace

TEST(AuthStatus, EachStoredStateInTheFixedMemberOrder) {
  struct Case {
    const char* name;
    std::function<void(AccountFixture&)> setup;
    std::string expected;
    // Cases that give no config run with a complete client, so configured is true for them. The
    // last three override it.
    AppConfig config = config_with_client("builtin-id", "builtin-secret");
  };
  // google_data_sub comes from the profile and needs a token too: a stored active sub-1 without a
  // readable profile gives null, and so does a profile without a token.
  const Case cases[] = {
      {"nothing stored", [](AccountFixture&) {}, status_text(true, false, false, false, 0)},
      {"signed in", [](AccountFixture& f) { f.sign_in("sub-1", "rt-1", ada_profile()); },
       status_text(true, true, true, true, 0)},
      {"signed in, profile without sub",
       [](AccountFixture& f) { f.sign_in("sub-1", "rt-1", ada_profile(std::nullopt)); },
       status_text(true, true, true, false, 0)},
      {"profile left without a token",
       [](AccountFixture& f) { ASSERT_TRUE(save_stored_profile(f.app, ada_profile()).ok()); },
       status_text(true, false, true, false, 0)},
      {"older single token", [](AccountFixture& f) { f.put("google_tasks_refresh_token", "rt-0"); },
       status_text(true, true, false, false, 0)},
      {"older single token blank", [](AccountFixture& f) { f.put("google_tasks_refresh_token", " "); },
       status_text(true, false, false, false, 0)},
      {"empty token still counts",
       [](AccountFixture& f) {
         // The presence of the account's token entry counts, not its text. The older single token
         // differs: there a blank value means signed out.
         f.put("google_tasks_active_verified_sub", "sub-1");
         f.put(AccountFixture::account_entry("sub-1"), "");
       },
       status_text(true, true, false, false, 0)},
      {"active account without its token ignores the older one",
       [](AccountFixture& f) {
         // Once an active account is named, only its own token entry is looked at. Falling back to
         // rt-0 would report one account as signed in with the token of another.
         f.put("google_tasks_active_verified_sub", "sub-1");
         f.put("google_tasks_refresh_token", "rt-0");
       },
       status_text(true, false, false, false, 0)},
      {"unreadable profile",
       [](AccountFixture& f) {
         f.sign_in("sub-1", "rt-1", ada_profile());
         // An unreadable profile is treated as no profile rather than as an error, and the token
         // still decides signed_in.
         f.put("google_tasks_user_profile", "not json");
       },
       status_text(true, true, false, false, 0)},
      {"legacy file migrated first",
       [](AccountFixture& f) {
         // The status call itself moves this file into the store before it reads, so token and
         // profile both show in the very first answer.
         f.write_legacy(R"({"refresh_token":"rt-l","profile":{"sub":"sub-1","name":"Ada","email":"ada@example.com",)"
                        R"("picture":"https://pictures.example/ada"}})");
       },
       status_text(true, true, true, true, 0)},
      {"id but no secret", [](AccountFixture&) {}, status_text(false, false, false, false, 0),
       config_with_client("builtin-id", "")},
      {"no client at all", [](AccountFixture&) {}, status_text(false, false, false, false, 0),
       config_with_client("", "")},
      {"saved client",
       [](AccountFixture& f) {
         // A stored id and secret make up for an empty built-in client, so configured is true
         // although both config values are blank.
         f.put("google_tasks_client_id", "x.apps.googleusercontent.com");
         f.put("google_tasks_client_secret", "s");
       },
       status_text(true, false, false, false, 0), config_with_client("", "")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case keeps stored entries from leaking into the next, and the config
    // has to be given at construction.
    AccountFixture f(c.config);
    c.setup(f);
    EXPECT_EQ(status_json(f), c.expected);
  }
  AccountFixture f;
  f.write_legacy(R"({"refresh_token":"rt-l"})");
  ASSERT_TRUE(build_google_auth_status(f.app).ok());
  // Migration ends with the file gone, so it happens once. The token now lives in the store, which
  // is why the status below still says signed in.
  EXPECT_FALSE(std::filesystem::exists(f.legacy()));
  // The report reads the live counter, so a value set directly appears unchanged.
  f.google->account_generation = 41;
  EXPECT_EQ(status_json(f), status_text(true, true, false, false, 41));
}

TEST(AuthStatus, FailsOnlyForTheDataFolderAndTheRefreshToken) {
  {
    AccountFixture f;
    // Without a readable active entry the account cannot be told, so the answer is an error and
    // not "signed out".
    f.store.plant_blob(AccountFixture::target("google_tasks_active_verified_sub"), "odd");
    EXPECT_EQ(status_json(f), "error: " + kUnavailable);
  }
  {
    AccountFixture f;
    // A legacy file that does not parse stops the status with a text of its own, although nothing
    // is wrong with the credential store.
    f.write_legacy("{broken");
    EXPECT_EQ(status_json(f), "error: 旧版登录文件损坏，请退出账号并重新登录。");
  }
  {
    AccountFixture f;
    f.store.fail_next(Call::read, kFailure);
    EXPECT_EQ(status_json(f), "error: " + kUnavailable);
  }
  {
    AccountFixture f;
    ardun::platform::headless::Folders none{std::nullopt, std::nullopt};
    // Folders that resolve to nothing give their own error, passed on without the credential
    // store's wording.
    f.app.platform().folders = &none;
    EXPECT_EQ(status_json(f), "error: unknown path");
  }
}

TEST(SignOut, DeletesTheSignedInAccountAndAnnouncesSwitchThenStatus) {
  AccountFixture f;
  // Signing in twice leaves sub-0's token stored while sub-1 becomes the active account. Sign-out
  // has to touch only the second.
  f.sign_in("sub-0", "rt-0", ada_profile("sub-0"));
  f.sign_in("sub-1", "rt-1", ada_profile());
  f.put("google_tasks_refresh_token", "rt-single");
  f.put("google_tasks_client_id", "x.apps.googleusercontent.com");
  f.put("google_tasks_client_secret", "s");
  f.put("google_tasks_proxy_config", "{}");
  f.write_legacy(R"({"refresh_token":"rt-l"})");
  {
    // The block releases this guard before sign-out, which takes the same lock to empty the cache.
    auto g = f.google->token_cache_lock.lock();
    f.google->token_cache.access_token = "at";
    f.google->token_cache.sub = "sub-1";
  }
  f.events.clear();
  // Seeding also uses the store, so only calls from this index on belong to sign-out.
  auto before = f.store.calls().size();

  Status s = sign_out_google_account(f.app, *f.google);
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(f.google->account_generation.load(), 1u);
  EXPECT_EQ(event_lines(f), sign_out_events(status_text(true, false, false, false, 1), 1));
  EXPECT_FALSE(f.google->token_cache.access_token || f.google->token_cache.sub);
  // If the file survived, the next status call would migrate rt-l and the account would appear
  // signed in again.
  EXPECT_FALSE(std::filesystem::exists(f.legacy()));
  // The other account's token and the configuration stay; the legacy file is not migrated.
  std::vector<std::string> left = {AccountFixture::target(AccountFixture::account_entry("sub-0")),
                                   "google_tasks_client_id.Pellumo", "google_tasks_client_secret.Pellumo",
                                   "google_tasks_proxy_config.Pellumo"};
  // Sorted because targets() is compared element by element and lists its entries in sorted order.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(f.store.targets(), left);
  std::vector<std::string> removed;
  auto calls = f.store.calls();
  for (auto i = before; i < calls.size(); ++i)
    if (calls[i].first == Call::remove) removed.push_back(calls[i].second);
  // The order matters: the token goes first, while the active entry still names its account. The
  // failure cases further down count on these positions, with the profile as the fourth deletion.
  EXPECT_EQ(removed,
            (std::vector<std::string>{AccountFixture::target(AccountFixture::account_entry("sub-1")),
                                      "google_tasks_active_verified_sub.Pellumo", "google_tasks_refresh_token.Pellumo",
                                      "google_tasks_user_profile.Pellumo"}));
  EXPECT_EQ(status_json(f), status_text(true, false, false, false, 1));
}

TEST(SignOut, NothingStoredAndMissingTokenSucceedAndEachRunAnnouncesAgain) {
  AccountFixture f;
  ASSERT_TRUE(sign_out_google_account(f.app, *f.google).ok());
  f.put("google_tasks_active_verified_sub", "sub-1");  // its token entry is already gone
  ASSERT_TRUE(save_stored_profile(f.app, ada_profile()).ok());
  // Holds no token at all; sign-out removes the file whatever it contains.
  f.write_legacy("{}");
  ASSERT_TRUE(sign_out_google_account(f.app, *f.google).ok());
  EXPECT_TRUE(f.store.targets().empty());
  EXPECT_FALSE(std::filesystem::exists(f.legacy()));
  // Nothing is cleared between the two runs, so the list holds both in order, with generation 1
  // and then 2. It also shows that storing the profile sends no event.
  auto expected = sign_out_events(status_text(true, false, false, false, 1), 1);
  for (const auto& e : sign_out_events(status_text(true, false, false, false, 2), 2)) expected.push_back(e);
  EXPECT_EQ(event_lines(f), expected);
}

// An active-account entry that cannot be used is deleted too, so later status calls work.
TEST(SignOut, UnusableActiveAccountEntryIsDeletedAndItsErrorAnswered) {
  struct Case {
    const char* name;
    std::function<void(AccountFixture&)> plant;
    std::string error;
  };
  // The blank id is a space followed by U+3000, the ideographic space, so trimming must know
  // Unicode white space and not just ASCII.
  const Case cases[] = {
      {"corrupt blob",
       [](AccountFixture& f) { f.store.plant_blob(AccountFixture::target("google_tasks_active_verified_sub"), "odd"); },
       kUnavailable},
      {"blank id", [](AccountFixture& f) { f.put("google_tasks_active_verified_sub", " \u3000"); },
       "GOOGLE_IDENTITY_INVALID"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AccountFixture f;
    f.put("google_tasks_refresh_token", "rt-single");
    ASSERT_TRUE(save_stored_profile(f.app, ada_profile()).ok());
    c.plant(f);
    ASSERT_EQ(status_json(f), "error: " + (c.error == kUnavailable ? kUnavailable : c.error));
    // Written only after the status call above, because a status call migrates a legacy file and
    // could leave none for sign-out to delete.
    f.write_legacy("{}");
    f.events.clear();

    Status s = sign_out_google_account(f.app, *f.google);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), c.error);
    // An error from sign-out does not mean that it stopped: the bad entry, the older token and the
    // profile are gone, and the events below include a status that can be built again.
    EXPECT_TRUE(f.store.targets().empty());
    EXPECT_FALSE(std::filesystem::exists(f.legacy()));
    EXPECT_EQ(event_lines(f), sign_out_events(status_text(true, false, false, false, 1), 1));
    EXPECT_EQ(status_json(f), status_text(true, false, false, false, 1));
  }
}

TEST(SignOut, LaterStepsRunAfterAFailureAndTheFirstFailureIsAnswered) {
  struct Case {
    const char* name;
    std::function<void(AccountFixture&)> fault;
    std::string error;
    std::vector<std::string> left;      // user names still stored
    std::optional<std::string> status;  // none: the status cannot be built, nothing is sent
  };
  const std::string account = AccountFixture::account_entry("sub-1");
  const std::string undeletable = "无法删除旧版登录文件，请检查文件权限后重试。";
  auto block_legacy = [](AccountFixture& f) {
    // A folder in the file's place can neither be unlinked nor read, so the status after
    // the deletions fails too and is not sent.
    std::filesystem::remove(f.legacy());
    // The inner folder makes the outer one non-empty, so a plain remove fails on it. The file had
    // to go first, since a folder cannot be created over it.
    std::filesystem::create_directories(f.legacy() / "x");
  };
  // The last argument of fail_next is the number of deletions to let pass: 1 hits the second, the
  // active entry, and 3 hits the fourth, the profile. The older single token counts as the third
  // although none is stored. When the token's own deletion fails, the active entry is kept, so the
  // token left behind still has an account naming it.
  const Case cases[] = {
      {"token entry deletion fails: the active account stays",
       [](AccountFixture& f) { f.store.fail_next(Call::remove, kFailure); },
       kUnavailable,
       {account, "google_tasks_active_verified_sub"},
       status_text(true, true, false, false, 1)},
      {"active entry deletion fails",
       [](AccountFixture& f) { f.store.fail_next(Call::remove, kFailure, 1, 1); },
       kUnavailable,
       {"google_tasks_active_verified_sub"},
       status_text(true, false, false, false, 1)},
      {"profile deletion fails: the old profile shows without its sub",
       [](AccountFixture& f) { f.store.fail_next(Call::remove, kFailure, 1, 3); },
       kUnavailable,
       {"google_tasks_user_profile"},
       status_text(true, false, true, false, 1)},
      {"legacy file undeletable", block_legacy, undeletable, {}, std::nullopt},
      {"the account chain's failure comes before the legacy file's",
       [&](AccountFixture& f) {
         // Both faults at once: the error answered is that of the step that ran first, the token
         // deletion.
         block_legacy(f);
         f.store.fail_next(Call::remove, kFailure);
       },
       kUnavailable,
       {account, "google_tasks_active_verified_sub"},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AccountFixture f;
    f.sign_in("sub-1", "rt-1", ada_profile());
    f.write_legacy("{}");
    // Set after seeding, so the skip count starts at sign-out's first deletion and the folder can
    // replace the file just written.
    c.fault(f);
    f.events.clear();
    Status s = sign_out_google_account(f.app, *f.google);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), c.error);
    std::vector<std::string> left;
    for (const auto& user : c.left) left.push_back(AccountFixture::target(user));
    std::sort(left.begin(), left.end());
    EXPECT_EQ(f.store.targets(), left);
    // False both when the path is gone and when the blocking folder stands there, so one check
    // fits all cases.
    EXPECT_EQ(std::filesystem::is_regular_file(f.legacy()), false);
    auto expected = sign_out_events(c.status.value_or(""), 1);
    // The product and switch events come before the deletions and are expected even when no status
    // can be built.
    if (!c.status) expected.pop_back();
    EXPECT_EQ(event_lines(f), expected);
  }
}

TEST(SignOut, StopsEarlyWithoutDeletingOrAnnouncingTheStatus) {
  {
    SCOPED_TRACE("Google access lock poisoned: no switch either");
    AccountFixture f;
    f.sign_in("sub-1", "rt-1", ada_profile());
    try {
      auto g = f.google->google_access_lock.lock();
      throw std::runtime_error("failed inside");
    } catch (...) {
    }
    f.events.clear();
    // The access lock is taken before anything changes, so the generation stays 0 and no event is
    // sent.
    EXPECT_EQ(sign_out_google_account(f.app, *f.google).error(), kPoisoned);
    EXPECT_EQ(f.google->account_generation.load(), 0u);
    EXPECT_TRUE(f.events.events().empty());
    // The token, the active entry and the profile that sign_in stored.
    EXPECT_EQ(f.store.targets().size(), 3u);
  }
  {
    SCOPED_TRACE("token cache poisoned");
    AccountFixture f;
    f.sign_in("sub-1", "rt-1", ada_profile());
    poison(f.google->token_cache_lock);
    f.events.clear();
    EXPECT_EQ(sign_out_google_account(f.app, *f.google).error(), kPoisoned);
    // The cache is emptied after the switch, so listeners have already heard of generation 1 when
    // this step fails, yet nothing has been deleted.
    EXPECT_EQ(f.google->account_generation.load(), 1u);
    EXPECT_EQ(event_lines(f),
              (std::vector<std::string>{"product", std::string(kGoogleAccountChangedEvent) + " " + switching(1)}));
    EXPECT_EQ(f.store.targets().size(), 3u);
  }
  {
    SCOPED_TRACE("data folder unresolvable");
    AccountFixture f;
    f.sign_in("sub-1", "rt-1", ada_profile());
    ardun::platform::headless::Folders none{std::nullopt, std::nullopt};
    f.app.platform().folders = &none;
    f.events.clear();
    // The folder is resolved before the first deletion. Even the credential entries, which do not
    // live there, are left in place.
    EXPECT_EQ(sign_out_google_account(f.app, *f.google).error(), "unknown path");
    EXPECT_EQ(f.google->account_generation.load(), 1u);
    EXPECT_EQ(f.events.events().size(), 2u);
    EXPECT_EQ(f.store.targets().size(), 3u);
  }
}

// Assertions made in the child would not reach this process, so it folds its checks into the exit
// code.
TEST(SignOut, PoisonedCredentialMutexDeletesNothing) {
  // The mutex is process-wide: poison it only in a child.
  EXPECT_EXIT(
      {
        AccountFixture f;
        f.sign_in("sub-1", "rt-1", ada_profile());
        f.events.clear();
        poison(credential_store_mutex());
        Status s = sign_out_google_account(f.app, *f.google);
        // The status cannot be read either, so only the switch is announced.
        bool ok = !s.ok() && s.error() == kUnavailable && f.store.targets().size() == 3 &&
                  f.google->account_generation.load() == 1 && f.events.events().size() == 2;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(SignOut, NestedInsideAHeldGoogleAccessLock) {
  AccountFixture f;
  f.sign_in("sub-1", "rt-1", ada_profile());
  {
    auto outer = lock_google_access(*f.google);
    ASSERT_TRUE(outer.ok());
    ASSERT_TRUE(sign_out_google_account(f.app, *f.google).ok());
    // The nested take left the outer hold in place.
    EXPECT_TRUE(f.google->google_access_lock.held_by_current_thread());
  }
  EXPECT_FALSE(f.google->google_access_lock.held_by_current_thread());
  // Asked from another thread on purpose: a lock that the same thread may take again would let
  // this one in even if a hold were left over.
  EXPECT_TRUE(std::async(std::launch::async, [&] { return f.google->google_access_lock.lock().ok(); }).get());
  EXPECT_EQ(status_json(f), status_text(true, false, false, false, 1));
}
