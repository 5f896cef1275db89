/*
 * Hashes and base64 text on top of libsodium. encode and decode hold the shared base64 work and
 * start the library themselves; the public base64 functions just pick a variant, URL-safe without
 * padding or standard with it. Encoding returns plain text, decoding a Result, since its input can
 * be malformed.
 */
#include "common/crypto.hpp"

#include <sodium.h>

#include <cstdlib>
#include <cstdio>
#include <mutex>

namespace ardun {

void ensure_crypto_initialised() {
  static std::once_flag once;
  std::call_once(once, [] {
    // sodium_init gives 1 when the library was already set up, so just a negative value is a
    // failure.
    if (sodium_init() < 0) {
      std::fputs("libsodium could not be initialised\n", stderr);
      std::abort();
    }
  });
}

std::string sha256_bytes(std::string_view bytes) {
  unsigned char out[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(out, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

std::string sha256_hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string raw = sha256_bytes(bytes);
  std::string out;
  out.reserve(raw.size() * 2);
  for (unsigned char c : raw) {
    // High four bits first: the byte 0xAF gives "a" (10), then "f" (15).
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

static std::string encode(std::string_view bytes, int variant) {
  ensure_crypto_initialised();
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), variant);
  // The computed length includes the closing NUL: one byte in the padded variant takes 5, of which
  // 4 characters remain.
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

std::string base64url_no_padding(std::string_view bytes) {
  return encode(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

std::string base64_standard(std::string_view bytes) {
  return encode(bytes, sodium_base64_VARIANT_ORIGINAL);
}

static Result<std::string> decode(std::string_view text, int variant) {
  ensure_crypto_initialised();
  std::string out(text.size(), '\0');
  size_t len = 0;
  const char* end = nullptr;
  // The decoder stops at the first byte outside the alphabet and can still report success, so
  // `end` must have reached the end of the text.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &len, &end, variant) != 0 ||
      end != text.data() + text.size()) {
    return err("invalid base64 text");
  }
  // The text's length was an upper bound: "aGk=" has 4 characters but gives 2 bytes.
  out.resize(len);
  return out;
}

Result<std::string> decode_base64_standard(std::string_view text) {
  return decode(text, sodium_base64_VARIANT_ORIGINAL);
}

Result<std::string> decode_base64url_no_padding(std::string_view text) {
  return decode(text, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

}  // namespace ardun
