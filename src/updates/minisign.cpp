/*
 * Unwraps base64 texts into a public key and a signature, then checks a file's bytes against them.
 * Both decoders strip an outer base64 layer, split the text into lines and cut fixed byte ranges
 * out of an inner base64 line. A caller parses both, passes check_signature_usable, feeds the file
 * in order through InstallerDigest::update and calls verify once at the end. The failures share
 * one code, so a malformed text and a mismatch look the same to the caller.
 */
#include "updates/minisign.hpp"

#include <cstring>
#include <vector>

#include "common/crypto.hpp"
#include "common/json_reader.hpp"
#include "common/text.hpp"

namespace ardun::updates {

namespace {

Error invalid() { return err(std::string(kSignatureInvalidCode)); }

// Lines split on "\n", each without one trailing "\r"; a final empty line (the file's
// closing line feed) is dropped.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // The bound is inclusive so that a closing line feed yields one last empty piece: "a\r\nb\n"
  // gives "a", "b" and "", and the last is popped below. Only one is popped, so a further blank
  // line stays and fails the parsers' line counts.
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The views point into `text`, which must outlive them.
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

Result<std::string> decode_exact(std::string_view b64, std::size_t size) {
  auto bytes = decode_base64_standard(b64);
  // The exact length is what keeps the fixed offsets of the callers' memcpy calls in bounds.
  if (!bytes.ok() || bytes->size() != size) return invalid();
  return std::move(bytes).value();
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
  auto lines = split_lines(text);
  if (lines.size() != 2 || !starts_with(lines[0], kUntrustedPrefix)) return invalid();
  // 42 bytes: the algorithm at 0, the key id at 2 to 9, the key at 10 to 41.
  ARDUN_ASSIGN(std::string raw, decode_exact(lines[1], 2 + 8 + 32));
  if (raw[0] != 'E' || raw[1] != 'd') return invalid();
  MinisignPublicKey k;
  std::memcpy(k.key_id.data(), raw.data() + 2, 8);
  std::memcpy(k.key.data(), raw.data() + 10, 32);
  return k;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
  auto lines = split_lines(text);
  if (lines.size() != 4 || !starts_with(lines[0], kUntrustedPrefix) || !starts_with(lines[2], kTrustedPrefix))
    return invalid();
  ARDUN_ASSIGN(std::string raw, decode_exact(lines[1], 2 + 8 + 64));
  MinisignSignature s;
  // Both kinds parse; the legacy one is turned away later by check_signature_usable.
  if (raw[0] == 'E' && raw[1] == 'D') s.prehashed = true;
  else if (raw[0] == 'E' && raw[1] == 'd') s.prehashed = false;
  else return invalid();
  std::memcpy(s.key_id.data(), raw.data() + 2, 8);
  std::memcpy(s.signature.data(), raw.data() + 10, 64);
  // Kept without its prefix and line ending, because verify rebuilds the signed bytes from exactly
  // this text.
  s.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  ARDUN_ASSIGN(std::string global, decode_exact(lines[3], 64));
  std::memcpy(s.global_signature.data(), global.data(), 64);
  return s;
}

Result<MinisignSignature> decode_update_signature(std::string_view signature) {
  auto text = decode_base64_standard(trim_unicode_white_space(signature));
  if (!text.ok() || !is_valid_utf8(*text)) return invalid();
  return parse_minisign_signature(*text);
}

Result<MinisignPublicKey> load_update_public_key(std::string_view embedded_config) {
  auto doc = json::read_text(embedded_config, json::any);
  if (!doc.ok()) return invalid();
  const Json* v = &*doc;
  for (const char* key : {"plugins", "updater", "pubkey"}) {
    // Each level is tested before it is indexed, so a missing member or a non-object on the way
    // ends in the error.
    if (!v->is_object() || !v->contains(key)) return invalid();
    v = &(*v)[key];
  }
  if (!v->is_string()) return invalid();
  auto text = decode_base64_standard(v->get_ref<const std::string&>());
  if (!text.ok() || !is_valid_utf8(*text)) return invalid();
  return parse_minisign_public_key(*text);
}

Status check_signature_usable(const MinisignSignature& sig, const MinisignPublicKey& key) {
  // InstallerDigest::verify looks at neither field, so this check has to run before it.
  if (sig.key_id != key.key_id || !sig.prehashed) return invalid();
  return {};
}

InstallerDigest::InstallerDigest() {
  ensure_crypto_initialised();
  // Unkeyed, with a 64-byte output; verify must finish with the same length.
  crypto_generichash_init(&state_, nullptr, 0, crypto_generichash_BYTES_MAX);
}

void InstallerDigest::update(std::string_view bytes) {
  crypto_generichash_update(&state_, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

Status InstallerDigest::verify(const MinisignSignature& sig, const MinisignPublicKey& key) {
  unsigned char digest[crypto_generichash_BYTES_MAX];
  crypto_generichash_final(&state_, digest, sizeof digest);
  if (crypto_sign_verify_detached(sig.signature.data(), digest, sizeof digest, key.key.data()) != 0) return invalid();
  // The signed message is the 64 raw signature bytes followed by the comment, so a 20-byte comment
  // gives 84 bytes. The explicit length keeps zero bytes inside the signature.
  std::string signed_text(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  signed_text += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_signature.data(), reinterpret_cast<const unsigned char*>(signed_text.data()),
                                  signed_text.size(), key.key.data()) != 0)
    return invalid();
  return {};
}

}  // namespace ardun::updates
