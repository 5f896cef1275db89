/*
 * Checks how an installer download is streamed to a file, checked again from disk, cleaned up
 * after and launched on Windows. In the streaming tests a body is signed for real, cut into pieces
 * and fed to the code under test through an open descriptor, and the outcome comes back as a
 * status, the bytes on disk and the progress messages. Refusals are compared by error code, with
 * an empty code standing for success. The folder sweep runs against a fixed clock, so ages are
 * exact to the second.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/crypto.hpp"
#include "support/test_paths.hpp"
#include "support/update_signing.hpp"
#include "updates/installation.hpp"
#include "updates/installer_download.hpp"

using namespace ardun;
using namespace ardun::updates;
using namespace ardun::testing;

namespace {

// The key sits at plugins, updater, pubkey, which is where load_update_public_key looks for it.
std::string embedded_config_for_tests() {
  return Json{{"plugins", {{"updater", {{"pubkey", test_public_key_setting(TestKey::update)}}}}}}.dump();
}

class RecordingChannel : public platform::Channel {
 public:
  Status send(const OrderedJson& message) override {
    // Recorded before the closed check, so a test can still count the messages that were attempted
    // on a closed channel.
    sent.push_back(message.dump());
    if (closed) return err("closed");
    return {};
  }
  std::vector<std::string> sent;
  bool closed = false;
};

// Expected and sent messages are compared as serialised text, so the order of members counts as
// well as the numbers.
std::string progress(std::uint64_t downloaded, std::uint64_t total) {
  return progress_json(downloaded, total, "downloading").dump();
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A file of `size` bytes, its signature and the key, ready for streaming.
struct Signed {
  std::string bytes;
  MinisignSignature sig;
  MinisignPublicKey key;
};

// The content repeats a to z, so byte 26 is "a" again and the last of 100 bytes is "v" (99 % 26 =
// 21). Calls in one directory overwrite the same source file; the result keeps its own copy of the
// bytes.
Signed signed_bytes(const TempDir& dir, std::size_t size, SignOptions options = {}) {
  Signed s;
  for (std::size_t i = 0; i < size; ++i) s.bytes.push_back(static_cast<char>('a' + i % 26));
  auto file = dir.path() / "source.bin";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is signed.
  std::ofstream(file, std::ios::binary) << s.bytes;
  auto text = minisign_release_signature(file, options);
  // ASSERT macros need a void function, so a failure is only recorded here and the function goes
  // on with an empty text and default members.
  EXPECT_TRUE(text.ok()) << text.error();
  auto sig = decode_update_signature(text.ok() ? *text : "");
  auto key = load_update_public_key(embedded_config_for_tests());
  EXPECT_TRUE(sig.ok() && key.ok());
  if (sig.ok()) s.sig = *sig;
  if (key.ok()) s.key = *key;
  return s;
}

// Hands out `bytes` in the given piece sizes (the last one repeats), then the end.
ChunkSource pieces(const std::string& bytes, std::vector<std::size_t> sizes, bool fail_at_end = false) {
  // Captured copies are const inside the lambda, so the position lives behind shared pointers, and
  // copies of the source advance together. The current piece is held there too, because the
  // returned view points into it and stays valid only until the next call.
  auto offset = std::make_shared<std::size_t>(0);
  auto index = std::make_shared<std::size_t>(0);
  auto held = std::make_shared<std::string>();
  return [=]() -> Result<std::string_view> {
    if (*offset >= bytes.size()) {
      if (fail_at_end) return err("broken off");
      return std::string_view();
    }
    // The index stops at the last size, and substr clips the final piece: {50} over 99 bytes gives
    // 50, then 49. The list must not be empty, or size() - 1 would wrap around.
    std::size_t n = sizes[std::min(*index, sizes.size() - 1)];
    ++*index;
    *held = bytes.substr(*offset, n);
    *offset += held->size();
    return std::string_view(*held);
  };
}

struct Streamed {
  Status status;
  std::string written;
  std::vector<std::string> messages;
};

// The declared file_size is separate from what the body really delivers, so a test can make the
// two disagree.
Streamed stream(const TempDir& dir, const ChunkSource& body, std::uint64_t file_size, const Signed& s) {
  auto part = dir.path() / "installer.part";
  // O_EXCL makes open fail on an existing file, and several cases stream into the same directory.
  std::filesystem::remove(part);
  int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  RecordingChannel channel;
  // The descriptor still belongs to the caller afterwards, whatever the status, unlike with
  // verify_installer_file, which closes it.
  Status st = stream_installer_download(body, fd, file_size, s.sig, s.key, &channel);
  ::close(fd);
  return {st, read_file(part), channel.sent};
}

}  // namespace

TEST(InstallerStream, ReportsEachWholePercentOnceAndKeepsTheBytes) {
  TempDir dir;
  {
    Signed one = signed_bytes(dir, 1);
    auto r = stream(dir, pieces(one.bytes, {1}), 1, one);
    ASSERT_TRUE(r.status.ok()) << r.status.error();
    // One byte of one is 100 % at once, so there is a single message and none for 0 %.
    EXPECT_EQ(r.messages, std::vector<std::string>{progress(1, 1)});
    EXPECT_EQ(r.written, one.bytes);
  }
  {
    Signed s = signed_bytes(dir, 200);
    auto r = stream(dir, pieces(s.bytes, {200}), 200, s);
    ASSERT_TRUE(r.status.ok());
    // A single piece that jumps straight to 100 % gives one message, not one for each percentage
    // passed.
    EXPECT_EQ(r.messages, std::vector<std::string>{progress(200, 200)});
  }
  {
    // Byte by byte over 300 bytes: 0 % at the first byte, then every third byte.
    Signed s = signed_bytes(dir, 300);
    auto r = stream(dir, pieces(s.bytes, {1}), 300, s);
    ASSERT_TRUE(r.status.ok());
    // The percentages 0 to 100 make 101 messages, although 300 pieces arrive.
    ASSERT_EQ(r.messages.size(), 101u);
    EXPECT_EQ(r.messages[0], progress(1, 300));
    // Percentage p is first reached at byte 3p: byte 3 is 1 %, while bytes 4 and 5 are still 1 %
    // and stay silent.
    for (std::uint64_t p = 1; p <= 100; ++p) EXPECT_EQ(r.messages[p], progress(3 * p, 300)) << p;
    EXPECT_EQ(r.written, s.bytes);
  }
  {
    // Large pieces skip percentages; a closed channel does not stop the download.
    Signed s = signed_bytes(dir, 1000);
    auto part = dir.path() / "closed.part";
    int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    RecordingChannel channel;
    channel.closed = true;
    Status st = stream_installer_download(pieces(s.bytes, {5, 600, 395}), fd, 1000, s.sig, s.key, &channel);
    ::close(fd);
    EXPECT_TRUE(st.ok());
    // The running totals 5, 605 and 1000 are 0 %, 60 % and 100 %. All three are attempted even
    // though each send answers with an error.
    EXPECT_EQ(channel.sent, (std::vector<std::string>{progress(5, 1000), progress(605, 1000), progress(1000, 1000)}));
  }
}

TEST(InstallerStream, RefusesWrongSizesSignaturesAndBrokenBodies) {
  TempDir dir;
  Signed s = signed_bytes(dir, 100);
  Signed legacy = signed_bytes(dir, 100, {.legacy = true});
  Signed other = signed_bytes(dir, 100, {.key = TestKey::other});
  std::string altered = s.bytes;
  // Flipping the lowest bit turns the final "v" into "w". The length stays right, so only the
  // signature can give the change away.
  altered.back() ^= 1;
  struct Case {
    const char* why;
    const Signed* signer;
    std::string body;
    std::vector<std::size_t> sizes;
    bool fail_at_end;
    const char* code;
    // Shows when the refusal comes. With pieces of 60 and 41 the second would make 101 of 100
    // bytes and is not written, so 60 remain. A short body is noticed only at its end, after all
    // 99 bytes are stored. An unusable signature is refused with nothing written.
    std::size_t written;  // bytes that reached the file
  } cases[] = {
      {"one byte more arrives", &s, s.bytes + "!", {60, 41}, false, "SIZE_MISMATCH", 60},
      {"one byte short at the end", &s, s.bytes.substr(0, 99), {50}, false, "SIZE_MISMATCH", 99},
      {"body breaks off", &s, s.bytes.substr(0, 40), {40}, true, "DOWNLOAD_FAILED", 40},
      {"last byte altered", &s, altered, {100}, false, "SIGNATURE_INVALID", 100},
      {"another key", &other, s.bytes, {100}, false, "SIGNATURE_INVALID", 0},
      {"legacy kind", &legacy, s.bytes, {100}, false, "SIGNATURE_INVALID", 0},
  };
  for (const auto& c : cases) {
    auto r = stream(dir, pieces(c.body, c.sizes, c.fail_at_end), 100, *c.signer);
    EXPECT_EQ(r.status.ok() ? "" : r.status.error(), c.code) << c.why;
    EXPECT_EQ(r.written.size(), c.written) << c.why;
  }
}

TEST(InstallerStream, TheStoredFileIsCheckedAgainFromTheDisk) {
  TempDir dir;
  Signed s = signed_bytes(dir, 5000);
  auto path = dir.path() / "installer.exe";
  struct Case {
    const char* why;
    std::string on_disk;
    const Signed* signer;
    const char* code;
  } cases[] = {
      {"unchanged", s.bytes, &s, ""},
      {"a byte changed", s.bytes.substr(0, 4999) + "#", &s, "SIGNATURE_INVALID"},
      {"grown", s.bytes + "x", &s, "SIZE_MISMATCH"},
      {"shrunk", s.bytes.substr(0, 10), &s, "SIZE_MISMATCH"},
  };
  for (const auto& c : cases) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.on_disk;
    int fd = ::open(path.c_str(), O_RDONLY);
    // The expected size stays 5000 for all cases, so the grown and shrunk files fail on size and
    // the changed byte only on the signature.
    Status st = verify_installer_file(fd, 5000, c.signer->sig, c.signer->key);
    EXPECT_EQ(st.ok() ? "" : st.error(), c.code) << c.why;
    // F_GETFD fails on a closed descriptor, which proves that the check closed it on success and
    // on refusal alike. The text is what a failure prints.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << c.why << ": the file stays open";
  }
  // A directory cannot be read as a file.
  int fd = ::open(dir.path().c_str(), O_RDONLY);
  // Linux lets a directory be opened for reading but fails the read itself, so the refusal comes
  // from the check and not from open.
  EXPECT_EQ(verify_installer_file(fd, 5000, s.sig, s.key).error(), "DOWNLOAD_FAILED");
}

TEST(StaleDownloadSweep, RemovesOnlyOldRealFoldersOfOurs) {
  using namespace std::chrono;
  TempDir dir;
  const auto updates = dir.path() / "updates";
  const auto now = system_clock::time_point(seconds(1'800'000'000));
  // Makes a folder whose times lie `age` before `now`; a negative age puts them in the future. The
  // times are set last, because creating the file inside would refresh the folder's modification
  // time.
  auto folder = [&](const std::string& name, seconds age) {
    auto p = updates / name;
    std::filesystem::create_directories(p);
    std::ofstream(p / "installer.exe") << "x";
    struct timespec times[2];
    const auto t = duration_cast<seconds>((now - age).time_since_epoch()).count();
    times[0] = times[1] = {static_cast<time_t>(t), 0};
    EXPECT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    return p;
  };
  auto old = folder("ardun-update-old", hours(48));
  auto recent = folder("ardun-update-new", hours(1));
  // The limit is one day, exclusive: 86400 seconds old is kept, 86401 is removed.
  auto exact = folder("ardun-update-day", seconds(86400));
  auto just_over = folder("ardun-update-ovr", seconds(86401));
  auto future = folder("ardun-update-fut", -hours(48));
  auto other = folder("other", hours(48));
  // A link that looks like ours, to an old folder outside: neither is touched.
  auto outside = dir.path() / "outside";
  std::filesystem::create_directories(outside);
  std::ofstream(outside / "keep") << "x";
  // 100,000,000 seconds before `now`, over three years. The link gets the same times as its
  // target, so youth cannot be what spares either of them.
  struct timespec old_times[2] = {{static_cast<time_t>(1'700'000'000), 0}, {static_cast<time_t>(1'700'000'000), 0}};
  ::utimensat(AT_FDCWD, outside.c_str(), old_times, 0);
  std::filesystem::create_directory_symlink(outside, updates / "ardun-update-lnk");
  ::utimensat(AT_FDCWD, (updates / "ardun-update-lnk").c_str(), old_times, AT_SYMLINK_NOFOLLOW);
  std::ofstream(updates / "ardun-update-file") << "x";

  sweep_stale_download_folders(updates, now);

  EXPECT_FALSE(std::filesystem::exists(old));
  EXPECT_FALSE(std::filesystem::exists(just_over));
  for (const auto& kept : {recent, exact, future, other, updates / "ardun-update-file"})
    EXPECT_TRUE(std::filesystem::exists(kept)) << kept;
  // is_symlink looks at the link itself; the next check looks through to the target's content.
  EXPECT_TRUE(std::filesystem::is_symlink(updates / "ardun-update-lnk"));
  EXPECT_TRUE(std::filesystem::exists(outside / "keep"));
  // A folder that cannot be listed is no failure.
  sweep_stale_download_folders(dir.path() / "missing", now);
}

TEST(InstallerLaunch, WindowsCommandLinesAndTheMsiexecPath) {
  // Text without white space or quotes stays bare, even with backslashes in it. An empty argument
  // becomes a pair of quotes, or it would vanish from the line. Backslashes are doubled only
  // before a quote, including the closing one: a\"b becomes "a\\\"b", and a trailing backslash
  // becomes two.
  struct Quote {
    const char* in;
    const char* out;
  } quotes[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},
      {"a\\\\b", "a\\\\b"},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"AUTOLAUNCHAPP=True", "AUTOLAUNCHAPP=True"},
  };
  for (const auto& q : quotes) EXPECT_EQ(quote_windows_argument(q.in), q.out) << q.in;

  // A trailing backslash on the Windows folder must not produce a second separator.
  EXPECT_EQ(msiexec_program("C:\\Windows"), "C:\\Windows\\System32/msiexec.exe");
  EXPECT_EQ(msiexec_program("C:\\Windows\\"), "C:\\Windows\\System32/msiexec.exe");
  // The program is quoted although its path has no space, while the arguments are quoted only when
  // they need it.
  EXPECT_EQ(windows_command_line(msiexec_program("C:\\Windows"),
                                 msiexec_arguments("C:\\Users\\Ada Lovelace\\AppData\\installer.msi")),
            "\"C:\\Windows\\System32/msiexec.exe\" /i \"C:\\Users\\Ada Lovelace\\AppData\\installer.msi\" "
            "/passive /promptrestart AUTOLAUNCHAPP=True");
}
