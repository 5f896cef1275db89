#pragma once
// UTF-16 little-endian byte strings, the stored form of credential texts.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ardun {

// The number of UTF-16 code units of UTF-8 text; none when it is not valid UTF-8.
std::optional<std::size_t> utf16_code_units(std::string_view utf8);

// UTF-8 text as UTF-16LE bytes without a terminating zero; none for invalid UTF-8.
std::optional<std::string> utf8_to_utf16le(std::string_view utf8);

// UTF-16LE bytes back to UTF-8; none for an odd byte count or an unpaired surrogate.
std::optional<std::string> utf16le_to_utf8(std::string_view bytes);

// Overwrites the bytes with zeros in a way the compiler keeps.
void wipe(std::string& bytes);

}  // namespace ardun
