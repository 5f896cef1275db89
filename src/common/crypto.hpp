#pragma once
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace ardun {

void ensure_crypto_initialised();

// Lower-case hexadecimal SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);
// Raw 32-byte SHA-256.
std::string sha256_bytes(std::string_view bytes);

std::string base64url_no_padding(std::string_view bytes);
std::string base64_standard(std::string_view bytes);
Result<std::string> decode_base64_standard(std::string_view text);
// The URL-safe alphabet without padding; a "=" or any other byte outside it fails.
Result<std::string> decode_base64url_no_padding(std::string_view text);

}  // namespace ardun
