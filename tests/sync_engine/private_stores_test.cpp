// Every store of the application is its user's only, whatever the umask says.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "cache_fixture.hpp"
#include "common/crypto.hpp"
#include "core/diagnostic_log.hpp"
#include "sync_engine/app_preferences.hpp"

using namespace ardun;
using namespace ardun::testing;
namespace fs = std::filesystem;

namespace {

// The mask drops the file type but keeps the setuid, setgid and sticky bits, so one of those would
// also break the comparison.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

}  // namespace

TEST(PrivateStores, FoldersAre0700AndFiles0600) {
  // With 022 a default folder would come out as 0755 and a file as 0644, so the test passes only
  // if the code sets the modes itself. The umask belongs to the whole process and is put back at
  // the end.
  const mode_t old_umask = ::umask(022);
  Machine machine;
  machine.sign_in("sub-1");
  TestProcess p(machine);
  {
    auto cache = open_account_cache(p.app());
    ASSERT_TRUE(cache.ok()) << cache.error();
    // With the connection open, its WAL and SHM files are there too.
    exec_or_fail(*cache, "INSERT INTO sync_meta (key, value) VALUES ('probe', '1')");
    auto prefs = open_preferences_db(p.app());
    ASSERT_TRUE(prefs.ok()) << prefs.error();
    write_diagnostic_event(p.app(), "probe", Json(nullptr));

    const fs::path data = machine.data_folder();
    // The account's folder is named by the hash of its id, not by the id itself.
    const fs::path account = data / "accounts" / sha256_hex("sub-1");
    for (const fs::path& dir : {data, data / "accounts", account}) EXPECT_EQ(mode_of(dir), 0700u) << dir;
    const fs::path db = account_cache_path(data, "sub-1");
    // SQLite normally removes the -wal and -shm files when the last connection closes, so they are
    // checked while the cache is in scope.
    for (const fs::path& file : {db, fs::path(db.string() + "-wal"), fs::path(db.string() + "-shm"),
                                 data / kPreferencesFileName, data / kDiagnosticLogFileName})
      EXPECT_EQ(mode_of(file), 0600u) << file;
  }
  ::umask(old_umask);
}
