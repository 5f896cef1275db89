#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ardun {

// True for the code points of Unicode's White_Space property.
bool is_unicode_white_space(char32_t c);

// Removes White_Space code points from both ends of UTF-8 text. Bytes that are not
// valid UTF-8 are never trimmed.
std::string_view trim_unicode_white_space(std::string_view text);

// Decodes one UTF-8 sequence at `pos`; none for an invalid sequence.
std::optional<char32_t> decode_utf8_at(std::string_view text, std::size_t pos, std::size_t* length);

bool is_valid_utf8(std::string_view text);

// ASCII-only lower-casing (other bytes unchanged).
std::string ascii_lower(std::string_view text);

// Longest prefix of at most `max_bytes` bytes that does not end inside a UTF-8 sequence.
std::string_view utf8_prefix_bytes(std::string_view text, std::size_t max_bytes);

// Appends the UTF-8 form of one code point.
void append_utf8(std::string& out, char32_t c);

// Invalid UTF-8 becomes U+FFFD, one per offending byte.
std::u32string decode_utf8_lossy(std::string_view bytes);
std::string utf8_or_replacement(std::string_view bytes);
std::string encode_utf8(std::u32string_view text);

}  // namespace ardun
