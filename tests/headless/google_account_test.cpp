// The Google account commands and the credentials file, from outside the host.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/crypto.hpp"
#include "common/text.hpp"
#include "support/headless_host.hpp"
#include "support/scoped_env.hpp"

namespace ardun::testing {
namespace {

const char* kGoogleEvent = "ardun://google-account-changed";
const char* kProductEvent = "ardun://product-account-changed";
const std::string kValidId = "123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com";

// Whether this build brings its own client pair.
const bool kBuiltinConfigured = !trim_unicode_white_space(ARDUN_BUILTIN_CLIENT_ID).empty() &&
                                !trim_unicode_white_space(ARDUN_BUILTIN_CLIENT_SECRET).empty();

// Builds the complete answer, so comparing with it also catches a field too many. The email fills
// both user_hint and user_email. With the defaults it is the signed-out form, in which the account
// fields are null rather than absent.
Json status(bool configured, bool signed_in, std::uint64_t generation, Json name = nullptr, Json email = nullptr,
            Json picture = nullptr, Json sub = nullptr) {
  return {{"configured", configured}, {"signed_in", signed_in},
          {"user_hint", email},       {"user_name", name},
          {"user_email", email},      {"user_picture", picture},
          {"google_data_sub", sub},   {"account_generation", generation}};
}

// The event sent while the account changes. It already carries the new generation but no account
// yet.
Json switching(std::uint64_t generation) {
  return {{"account_generation", generation}, {"google_data_sub", nullptr}, {"switching", true}};
}

std::string target(const std::string& user) { return user + ".Pellumo"; }
// The key of an account's refresh token holds a hash of the sub, so several accounts can have a
// token in the file side by side.
std::string account_target(const std::string& sub) { return target("google_tasks_refresh_v1_" + sha256_hex(sub)); }

// A missing or broken file gives a discarded value instead of an exception, so the test fails at
// its comparison.
Json read_json_file(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return Json::parse(text.str(), nullptr, false);
}

std::vector<std::string> keys(const Json& object) {
  std::vector<std::string> out;
  for (const auto& [k, v] : object.items()) out.push_back(k);
  return out;
}

// The environment of the machine running the tests must not reach the host.
struct NoClientEnvironment {
  // Has to be created before the host, since a process takes its environment when it starts.
  ScopedEnv id{"GOOGLE_TASKS_CLIENT_ID", std::nullopt};
  ScopedEnv secret{"GOOGLE_TASKS_CLIENT_SECRET", std::nullopt};
};

TEST(GoogleAccountCommands, SignOutAndForgetAnswerTheStatusAfterTheSwitchEvents) {
  NoClientEnvironment env;
  HeadlessHost host;
  ASSERT_TRUE(host.ready());
  HostReply first = host.invoke("main", "google_auth_status");
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_EQ(first.value, status(kBuiltinConfigured, false, 0));
  // Asking for the status must not send an event; otherwise the waits below would pick up the
  // wrong ones.
  EXPECT_TRUE(host.events().empty());

  const char* commands[] = {"google_sign_out", "google_forget_invalid_auth", "google_sign_out"};
  // The generation goes up with each command although nobody is signed in, so the loop counter is
  // also the expected generation.
  for (std::uint64_t generation = 1; generation <= 3; ++generation) {
    const char* cmd = commands[generation - 1];
    SCOPED_TRACE(cmd);
    // The second command comes from the other window, and the result must be the same.
    HostReply r = host.invoke(generation == 2 ? "quick-add" : "main", cmd);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value, status(kBuiltinConfigured, false, generation));
    auto product = host.wait_for_event(kProductEvent);
    // Two waits for the same name give two successive events: first the switch, then the final
    // status.
    auto switched = host.wait_for_event(kGoogleEvent);
    auto after = host.wait_for_event(kGoogleEvent);
    ASSERT_TRUE(product && switched && after);
    EXPECT_EQ(product->payload["state"], "not_connected");
    EXPECT_EQ(switched->payload, switching(generation));
    EXPECT_EQ(after->payload, r.value);
  }
  // Waits for running work and then ends the host, so that the list of lines is complete before
  // the order is checked.
  ASSERT_TRUE(host.idle());
  host.close_stdin_and_wait();
  // The events came in that order: maker account, switch, status; per sign-out.
  std::vector<std::string> order;
  // The waits above go by name and cannot show how different events follow one another, so the
  // order is taken from the printed lines. Switch and status share a name, and only the switch has
  // the switching field.
  for (const Json& line : host.lines())
    if (line["type"] == "event")
      order.push_back(line["name"].get<std::string>() + (line["payload"].contains("switching") ? " switching" : ""));
  std::vector<std::string> expected;
  for (int i = 0; i < 3; ++i)
    for (std::string e :
         {std::string(kProductEvent), std::string(kGoogleEvent) + " switching", std::string(kGoogleEvent)})
      expected.push_back(e);
  EXPECT_EQ(order, expected);
}

TEST(GoogleAccountCommands, SavingTheClientChecksStoresAndSendsNoEvent) {
  NoClientEnvironment env;
  TempDir dir;
  auto file = dir.path() / "credentials.json";
  HeadlessHost host({"--credentials", file.string()});
  ASSERT_TRUE(host.ready());

  // The ending is compared with regard to case, so APPS is refused. A refused id must not even
  // create the file.
  HostReply bad = host.invoke("main", "google_save_client_id", {{"clientId", "1-abc.APPS.googleusercontent.com"}});
  EXPECT_EQ(bad.error, "Client ID 格式看起来不正确，请确认复制的是 Desktop App Client ID");
  EXPECT_FALSE(std::filesystem::exists(file));

  // The two values are saved one after the other: the id is trimmed and stored before the blank
  // secret is refused. An error from this command can therefore still leave a new id in the file.
  // The wide space U+3000 counts as white space too.
  HostReply blank_secret = host.invoke("main", "google_save_client_credentials",
                                       {{"clientId", " " + kValidId + " "}, {"clientSecret", " \u3000"}});
  EXPECT_EQ(blank_secret.error, "Client Secret 不能为空");
  Json saved = read_json_file(file);
  EXPECT_EQ(keys(saved), std::vector<std::string>{target("google_tasks_client_id")});
  EXPECT_EQ(saved[target("google_tasks_client_id")], kValidId);

  HostReply both = host.invoke("quick-add", "google_save_client_credentials",
                               {{"clientId", kValidId}, {"clientSecret", "\tGOCSPX-test-secret\n"}});
  ASSERT_TRUE(both.ok) << both.error;
  // The generation stays 0, because saving a client does not change the account.
  EXPECT_EQ(both.value, status(true, false, 0));
  saved = read_json_file(file);
  EXPECT_TRUE(saved[target("google_tasks_client_secret")] == "GOCSPX-test-secret");

  // The bare ending is accepted, so nothing is demanded of the part before it.
  HostReply id_only = host.invoke("main", "google_save_client_id", {{"clientId", ".apps.googleusercontent.com"}});
  ASSERT_TRUE(id_only.ok) << id_only.error;
  EXPECT_EQ(id_only.value, status(true, false, 0));
  EXPECT_EQ(read_json_file(file)[target("google_tasks_client_id")], ".apps.googleusercontent.com");
  // Waits for the host to finish first, so that a late event would still be seen by the next
  // check.
  ASSERT_TRUE(host.idle());
  EXPECT_TRUE(host.events().empty());
}

TEST(GoogleAccountCommands, EnvironmentConfiguresTheClient) {
  // The padded value still counts as configured, with no credentials file given.
  ScopedEnv id("GOOGLE_TASKS_CLIENT_ID", " env-id ");
  ScopedEnv secret("GOOGLE_TASKS_CLIENT_SECRET", "env-secret");
  HeadlessHost host;
  ASSERT_TRUE(host.ready());
  HostReply r = host.invoke("main", "google_auth_status");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, status(true, false, 0));
}

TEST(CredentialsFile, SignedInAccountIsReadAndTheSignOutWrittenBack) {
  NoClientEnvironment env;
  TempDir dir;
  auto file = dir.path() / "credentials.json";
  // The active sub picks which of the two refresh tokens belongs to the signed-in account. The
  // profile is JSON text inside a JSON string, because the file holds strings only.
  Json initial = {
      {target("google_tasks_active_verified_sub"), "sub-1"},
      {account_target("sub-1"), "rt-1"},
      {account_target("sub-0"), "rt-0"},
      {target("google_tasks_user_profile"),
       R"({"sub":"sub-1","name":"Ada","email":"ada@example.com","picture":"https://pictures.example/ada"})"},
      {target("google_tasks_client_id"), kValidId},
      {target("google_tasks_client_secret"), "GOCSPX-test-secret"},
  };
  std::ofstream(file) << initial.dump();

  {
    HeadlessHost host({"--credentials", file.string()});
    ASSERT_TRUE(host.ready());
    HostReply r = host.invoke("main", "google_auth_status");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value, status(true, true, 0, "Ada", "ada@example.com", "https://pictures.example/ada", "sub-1"));
    HostReply out = host.invoke("main", "google_sign_out");
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.value, status(true, false, 1));
    // The host has ended before the file is read again, so what is found there is its final state.
    EXPECT_EQ(host.close_stdin_and_wait().status, 0);
  }
  Json after = read_json_file(file);
  // Of the six entries the active sub, its token and the profile are gone. The other account's
  // token and the client pair survive the sign-out.
  std::vector<std::string> left = {account_target("sub-0"), target("google_tasks_client_id"),
                                   target("google_tasks_client_secret")};
  // Where the hashed key falls among the others is not obvious, so the list is sorted to match the
  // key order of the object read back.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(keys(after), left);

  // A new process on the same file starts signed out.
  HeadlessHost again({"--credentials", file.string()});
  ASSERT_TRUE(again.ready());
  HostReply r = again.invoke("main", "google_auth_status");
  ASSERT_TRUE(r.ok) << r.error;
  // Back to 0, where the last process had reached 1: the generation is counted per process and not
  // kept in the file.
  EXPECT_EQ(r.value, status(true, false, 0));
}

TEST(CredentialsFile, UnreadableFileStopsTheHostAndIsLeftAsItWas) {
  // Three ways to be unreadable: no JSON at all, an object with a value that is no string, and
  // valid JSON that is no object.
  for (std::string content : {std::string("not json"), std::string(R"({"a.Pellumo":5})"), std::string("[]")}) {
    SCOPED_TRACE(content);
    TempDir dir;
    auto file = dir.path() / "credentials.json";
    std::ofstream(file) << content;
    HeadlessHost host({"--credentials", file.string()}, {.wait_ready = false});
    HostExit exit = host.close_stdin_and_wait();
    EXPECT_EQ(exit.status, 101);
    EXPECT_FALSE(host.ready());
    EXPECT_NE(host.stderr_text().find("credentials file"), std::string::npos) << host.stderr_text();
    // Read back as plain text and compared whole, so a host that replaced the bad file with an
    // empty one would fail here and the user's tokens would be lost.
    std::ifstream in(file);
    std::stringstream now;
    now << in.rdbuf();
    EXPECT_EQ(now.str(), content);
  }
}

}  // namespace
}  // namespace ardun::testing
