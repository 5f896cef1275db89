/*
 * Checks minisign verification of installers: decoding a release's signature, loading the public
 * key from the configuration and verifying a file's digest against both. The tests sign real
 * bytes, damage one part of the signature text, the file or the key setting, and expect the same
 * error code for each refusal. A signature reaches the decoder as base64 of the whole signature
 * file, so helpers edit the plain text first and encode it afterwards.
 */
#include "updates/minisign.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "common/crypto.hpp"
#include "common/json.hpp"
#include "support/test_paths.hpp"
#include "support/update_signing.hpp"

using namespace ardun;
using namespace ardun::updates;
using namespace ardun::testing;

namespace {

// Takes any JSON value, so that null or a number can stand where the key text belongs.
std::string config_with_key(const Json& pubkey) { return Json{{"plugins", {{"updater", {{"pubkey", pubkey}}}}}}.dump(); }

MinisignPublicKey the_key(TestKey which = TestKey::update) {
  auto k = load_update_public_key(config_with_key(test_public_key_setting(which)));
  EXPECT_TRUE(k.ok());
  // After a recorded failure the caller gets a default key, which keeps the test running without
  // reading an error result.
  return k.ok() ? *k : MinisignPublicKey{};
}

// Runs the file's bytes through the digest in uneven pieces and verifies.
Status verify_bytes(const std::string& bytes, const MinisignSignature& sig, const MinisignPublicKey& key) {
  ARDUN_TRY(check_signature_usable(sig, key));
  InstallerDigest d;
  // Fifteen bytes go in as 7, 7 and 1, so the result must not depend on where the pieces are cut.
  for (std::size_t i = 0; i < bytes.size(); i += 7) d.update(std::string_view(bytes).substr(i, 7));
  return d.verify(sig, key);
}

// The text is the plain signature file; callers encode it as base64 themselves.
struct Signed {
  std::string bytes;
  std::string text;  // the signature file
};

// Each call overwrites the same file, which is fine because both bytes and signature text are
// returned by value.
Signed sign(const TempDir& dir, const std::string& bytes, SignOptions options = {}) {
  auto file = dir.path() / "installer.bin";
  std::ofstream(file, std::ios::binary) << bytes;
  auto text = minisign_signature_text(file, options);
  EXPECT_TRUE(text.ok()) << text.error();
  return {bytes, text.ok() ? *text : ""};
}

// Replaces line `n` (0-based) of a signature text.
std::string with_line(const std::string& text, int n, const std::string& line) {
  // Only lines ended by a newline are collected, and each is written back with one, so text after
  // the last newline would be dropped.
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  // at() throws for a line that does not exist instead of writing out of range.
  lines.at(n) = line;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

}  // namespace

TEST(Minisign, VerifiesWhatTheMinisignProgramSigned) {
  TempDir dir;
  // 100003 bytes make 14286 full pieces of seven and one single byte.
  Signed s = sign(dir, std::string(100000, 'x') + "end");
  auto sig = decode_update_signature(base64_standard(s.text));
  ASSERT_TRUE(sig.ok());
  EXPECT_TRUE(sig->prehashed);
  // The stored comment comes without its "trusted comment: " prefix.
  EXPECT_EQ(sig->trusted_comment, "timestamp:1767225600\tfile:installer");
  EXPECT_TRUE(verify_bytes(s.bytes, *sig, the_key()).ok());
  // White space around the release's text is not part of it.
  auto spaced = decode_update_signature(" \n" + base64_standard(s.text) + "\u3000");
  // The trailing character is an ideographic space, so trimming has to reach beyond ASCII.
  ASSERT_TRUE(spaced.ok());
}

TEST(Minisign, RefusesEverySignatureThatIsNotOfThisFileByThisKey) {
  TempDir dir;
  const std::string bytes = "installer bytes";
  Signed good = sign(dir, bytes);
  Signed legacy = sign(dir, bytes, {.legacy = true});
  Signed other = sign(dir, bytes, {.key = TestKey::other});
  const std::string b64 = base64_standard(good.text);
  // A text whose encoding needs padding: the untrusted comment sets its length.
  std::string padded;
  // Base64 needs no padding only when the length is a multiple of three. Three lengths in a row
  // contain one such length, so two of these texts end in "=" and the last of them is kept.
  for (const char* comment : {"untrusted comment: a", "untrusted comment: ab", "untrusted comment: abc"})
    if (auto e = base64_standard(with_line(good.text, 0, comment)); e.back() == '=') padded = e;
  ASSERT_FALSE(padded.empty());

  // The untrusted comment is not covered by any signature, so editing it passes, while the trusted
  // comment is signed and may not change. Padding must be exact: neither missing nor extra signs
  // are accepted. The three-line case cuts off the last line, the signature over the trusted
  // comment.
  struct Case {
    const char* why;
    std::string signature;  // the release's signature member
    std::string file;
    bool passes;
  } cases[] = {
      {"as signed", b64, bytes, true},
      {"edited untrusted comment", base64_standard(with_line(good.text, 0, "untrusted comment: edited")), bytes, true},
      {"edited trusted comment", base64_standard(with_line(good.text, 2, "trusted comment: edited")), bytes, false},
      {"last byte changed", b64, "installer bytez", false},
      {"one byte more", b64, bytes + "!", false},
      {"another key", base64_standard(other.text), bytes, false},
      {"legacy kind", base64_standard(legacy.text), bytes, false},
      {"padded", padded, bytes, true},
      {"padding missing", padded.substr(0, padded.find('=')), bytes, false},
      {"padding extra", b64 + "==", bytes, false},
      {"not base64", "!!!!", bytes, false},
      {"three lines", base64_standard(good.text.substr(0, good.text.rfind('\n', good.text.size() - 2) + 1)), bytes,
       false},
      {"not UTF-8", base64_standard("\xff\xfe" + good.text), bytes, false},
      {"no untrusted comment prefix", base64_standard(with_line(good.text, 0, "comment: x")), bytes, false},
  };
  const MinisignPublicKey key = the_key();
  for (const auto& c : cases) {
    auto sig = decode_update_signature(c.signature);
    // A refusal while decoding and one while verifying are folded into one status, since callers
    // must see the same code for both.
    Status verdict = sig.ok() ? verify_bytes(c.file, *sig, key) : Status(std::move(sig).take_error());
    EXPECT_EQ(verdict.ok(), c.passes) << c.why;
    if (!verdict.ok()) {
      EXPECT_EQ(verdict.error(), "SIGNATURE_INVALID") << c.why;
    }
  }
  // Another key and the legacy kind are refused before any byte is looked at.
  auto by_other = decode_update_signature(base64_standard(other.text));
  auto old_kind = decode_update_signature(base64_standard(legacy.text));
  ASSERT_TRUE(by_other.ok() && old_kind.ok());
  EXPECT_FALSE(check_signature_usable(*by_other, key).ok());
  EXPECT_FALSE(old_kind->prehashed);
  EXPECT_FALSE(check_signature_usable(*old_kind, key).ok());
}

TEST(Minisign, TakesTheKeyOnlyFromItsPlaceInTheConfiguration) {
  const std::string key = test_public_key_setting(TestKey::update);
  // 152 is a multiple of four, so the case below that drops one character leaves incomplete
  // base64.
  ASSERT_EQ(key.size(), 152u);
  EXPECT_TRUE(load_update_public_key(config_with_key(key)).ok());
  // Covers a wrong value, a wrong type and a missing member at each level. The case with trailing
  // text holds a good key, so only the text after the JSON can cause its refusal.
  const std::string cases[] = {
      config_with_key(""),
      config_with_key(nullptr),
      config_with_key(42),
      config_with_key(key.substr(0, key.size() - 1)),
      config_with_key(base64_standard("untrusted comment: x\nnot a key line\n")),
      Json{{"plugins", {{"updater", Json::object()}}}}.dump(),
      Json{{"plugins", Json::object()}}.dump(),
      R"({"plugins":{"updater":{"pubkey":")" + key + R"("}}} trailing)",
      "",
  };
  for (const auto& c : cases) {
    auto k = load_update_public_key(c);
    EXPECT_FALSE(k.ok()) << c;
    if (!k.ok()) {
      EXPECT_EQ(k.error(), "SIGNATURE_INVALID");
    }
  }
}
