#include "common/private_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/test_paths.hpp"

using namespace ardun;
namespace fs = std::filesystem;

namespace {

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Runs with the common umask, so a mode that comes out private was asked for.
struct CommonUmask {
  mode_t old = ::umask(022);
  ~CommonUmask() { ::umask(old); }
};

}  // namespace

TEST(PrivateFiles, CreatesEveryMissingFolderPrivateAndLeavesExistingOnes) {
  CommonUmask umask;
  ardun::testing::TempDir dir;
  fs::permissions(dir.path(), fs::perms(0755));
  const fs::path deep = dir.path() / "a" / "b" / "c";
  EXPECT_FALSE(create_private_directories(deep));
  for (const fs::path& p : {dir.path() / "a", dir.path() / "a" / "b", deep}) EXPECT_EQ(mode_of(p), 0700u) << p;
  EXPECT_EQ(mode_of(dir.path()), 0755u);
  EXPECT_FALSE(create_private_directories(deep));  // there already

  std::ofstream(dir.path() / "file") << "x";
  EXPECT_TRUE(create_private_directories(dir.path() / "file" / "below"));
}

TEST(PrivateFiles, TighteningTakesGroupAndOtherBitsOffAndFollowsNoLink) {
  CommonUmask umask;
  ardun::testing::TempDir dir;
  const fs::path root = dir.path() / "root";
  fs::create_directories(root / "accounts" / "k");
  std::ofstream(root / "accounts" / "k" / "db") << "x";
  std::ofstream(root / "log") << "x";
  std::ofstream(dir.path() / "outside") << "x";
  fs::permissions(root / "log", fs::perms(0664));
  fs::permissions(root / "accounts" / "k" / "db", fs::perms(0640));
  fs::create_symlink(dir.path() / "outside", root / "link");
  fs::permissions(dir.path() / "outside", fs::perms(0644));

  tighten_private_tree(root);
  EXPECT_EQ(mode_of(root), 0700u);
  EXPECT_EQ(mode_of(root / "accounts"), 0700u);
  EXPECT_EQ(mode_of(root / "accounts" / "k"), 0700u);
  EXPECT_EQ(mode_of(root / "accounts" / "k" / "db"), 0600u);
  EXPECT_EQ(mode_of(root / "log"), 0600u);
  EXPECT_EQ(mode_of(dir.path() / "outside"), 0644u) << "a link was followed";
  tighten_private_tree(dir.path() / "missing");  // nothing to do
}
