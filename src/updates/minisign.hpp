#pragma once
// Minisign signatures and public keys, verified with libsodium.
//
// A signature text is four lines: an untrusted comment, the signature (algorithm, key id,
// 64-byte Ed25519 signature), the trusted comment and the global signature over the
// signature and the trusted comment. Only the prehashed kind ("ED": Ed25519 over the
// BLAKE2b-512 digest of the file) is accepted; the legacy kind ("Ed", over the raw file)
// is refused before any byte of the file is read.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <sodium.h>

#include "common/result.hpp"

namespace ardun::updates {

inline constexpr std::string_view kSignatureInvalidCode = "SIGNATURE_INVALID";

using KeyId = std::array<unsigned char, 8>;

struct MinisignPublicKey {
  KeyId key_id{};
  std::array<unsigned char, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;
  KeyId key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<unsigned char, 64> global_signature{};
};

// The texts themselves (after base64 decoding).
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// A release's `signature`: trimmed of Unicode white space, strict standard base64, UTF-8,
// then a signature text. Any failure is "SIGNATURE_INVALID".
Result<MinisignSignature> decode_update_signature(std::string_view signature);
// The key at plugins.updater.pubkey of the embedded configuration document: strict
// standard base64 of a public-key text. Any failure, a missing member included, is
// "SIGNATURE_INVALID".
Result<MinisignPublicKey> load_update_public_key(std::string_view embedded_config);

// The checks that come before any byte: the same key id and the prehashed kind.
Status check_signature_usable(const MinisignSignature& sig, const MinisignPublicKey& key);

// A file's bytes through BLAKE2b-512 as they arrive, then the two signatures.
class InstallerDigest {
 public:
  InstallerDigest();
  void update(std::string_view bytes);
  // Ed25519 over the digest, then the global signature over the signature and the
  // trusted comment; "SIGNATURE_INVALID" when either fails. Ends the digest.
  Status verify(const MinisignSignature& sig, const MinisignPublicKey& key);

 private:
  crypto_generichash_state state_;
};

}  // namespace ardun::updates
