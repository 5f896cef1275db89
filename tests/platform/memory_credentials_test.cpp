/*
 * Checks a credential store that lives in memory and is backed by a JSON file: what it loads, when
 * it writes back and how it fails. The tests open a file in a fresh temporary folder and change
 * entries through the credential functions, then compare the store with what they expect. Where
 * the file matters, they read its bytes directly. Memory and file have to agree after a change
 * that succeeds, and a change that fails must leave the old value readable.
 */
#include "platform/headless/memory_credentials.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "google_tasks/credential_store.hpp"
#include "support/test_paths.hpp"

using namespace ardun;
using platform::headless::MemoryCredentials;

namespace {

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(MemoryCredentialsFile, LoadsWritesBackOnEveryChangeAndKeepsItPrivate) {
  ardun::testing::TempDir dir;
  auto file = dir.path() / "credentials.json";
  {
    std::ofstream(file) << R"({"google_tasks_client_id.Pellumo":"id-from-file"})";
  }
  auto store = MemoryCredentials::open_file(file);
  ASSERT_TRUE(store.ok()) << store.error();
  auto id = *open_credential_entry("google_tasks_client_id");
  // The first star opens the result and the second the optional inside it, which is empty when the
  // entry is absent.
  EXPECT_EQ(**read_credential(store->get(), id), "id-from-file");

  auto profile = *open_credential_entry("google_tasks_user_profile");
  ASSERT_TRUE(write_credential_verified(store->get(), profile, "\xF0\x9F\x98\x80").ok());
  ASSERT_TRUE(delete_credential(store->get(), id).ok());
  EXPECT_EQ(Json::parse(slurp(file)), Json({{"google_tasks_user_profile.Pellumo", "\xF0\x9F\x98\x80"}}));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The test made this file with a plain ofstream, so the owner-only mode has to come from the
  // store's own write.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto reopened = MemoryCredentials::open_file(file);
  ASSERT_TRUE(reopened.ok());
  EXPECT_EQ(**read_credential(reopened->get(), profile), "\xF0\x9F\x98\x80");
}

TEST(MemoryCredentialsFile, MissingFileIsEmptyAndABadFileIsRefusedUntouched) {
  ardun::testing::TempDir dir;
  auto missing = MemoryCredentials::open_file(dir.path() / "none.json");
  ASSERT_TRUE(missing.ok());
  EXPECT_TRUE((*missing)->targets().empty());

  // In turn: no JSON at all, an array instead of an object, a value that is not text, and a byte
  // that is not valid UTF-8.
  for (const char* bad : {"", "[1]", R"({"a":1})", "{\"a\":\"\xFF\"}"}) {
    auto file = dir.path() / "bad.json";
    { std::ofstream(file, std::ios::binary) << bad; }
    auto store = MemoryCredentials::open_file(file);
    EXPECT_FALSE(store.ok()) << bad;
    EXPECT_EQ(slurp(file), bad);
  }
}

TEST(MemoryCredentialsFile, FailedFileWriteLeavesMemoryAsItWas) {
  ardun::testing::TempDir dir;
  auto sub = dir.path() / "sub";
  std::filesystem::create_directory(sub);
  auto store = MemoryCredentials::open_file(sub / "credentials.json");
  ASSERT_TRUE(store.ok());
  auto e = *open_credential_entry("kept");
  ASSERT_TRUE(write_credential(store->get(), e, "old").ok());
  std::filesystem::remove_all(sub);  // the file can no longer be written
  EXPECT_FALSE(write_credential(store->get(), e, "new").ok());
  // The old value survives only if memory changes after the file write has succeeded, or is put
  // back when it fails.
  EXPECT_EQ(**read_credential(store->get(), e), "old");
}
