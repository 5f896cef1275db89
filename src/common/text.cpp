/*
 * Decodes, checks, trims and encodes UTF-8 text. decode_utf8_at is the single strict decoder:
 * validation, trimming and both lossy conversions step through their input with it and differ in
 * what they do when it returns none. append_utf8 is its counterpart for output.
 */
#include "common/text.hpp"

namespace ardun {

bool is_unicode_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// length is written only on success, so a caller must choose its own step after an invalid
// sequence; the callers here that go on advance by one byte.
std::optional<char32_t> decode_utf8_at(std::string_view s, std::size_t pos, std::size_t* length) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (pos >= s.size()) return std::nullopt;
  unsigned char b0 = byte(pos);
  std::size_t n;
  char32_t cp;
  if (b0 < 0x80) { *length = 1; return b0; }
  // 0xC0 and 0xC1 could only start overlong forms of ASCII, so two-byte leads begin at 0xC2.
  if (b0 >= 0xC2 && b0 <= 0xDF) { n = 2; cp = b0 & 0x1F; }
  else if (b0 >= 0xE0 && b0 <= 0xEF) { n = 3; cp = b0 & 0x0F; }
  else if (b0 >= 0xF0 && b0 <= 0xF4) { n = 4; cp = b0 & 0x07; }
  else return std::nullopt;
  if (pos + n > s.size()) return std::nullopt;
  for (std::size_t i = 1; i < n; ++i) {
    unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  // Refuses overlong forms, values above 0x10FFFF and surrogates: ED A0 80 has the right shape but
  // yields 0xD800.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return std::nullopt;
  *length = n;
  return cp;
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0, len = 0;
  while (i < s.size()) {
    if (!decode_utf8_at(s, i, &len)) return false;
    i += len;
  }
  return true;
}

std::string_view trim_unicode_white_space(std::string_view s) {
  std::size_t start = 0, len = 0;
  while (start < s.size()) {
    auto cp = decode_utf8_at(s, start, &len);
    if (!cp || !is_unicode_white_space(*cp)) break;
    start += len;
  }
  // Scan forward remembering where the last non-space code point ended.
  std::size_t end = start, i = start;
  while (i < s.size()) {
    auto cp = decode_utf8_at(s, i, &len);
    // An invalid byte counts as text, so white space before it stays.
    if (!cp) { len = 1; end = i + 1; }
    else if (!is_unicode_white_space(*cp)) end = i + len;
    i += len;
  }
  return s.substr(start, end - start);
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view utf8_prefix_bytes(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  // s[cut] is the first byte left out. If it is a continuation byte the cut splits a character, so
  // the loop steps back to the lead byte: for the bytes 61 C3 A9 and a limit of 2, cut falls to 1.
  std::size_t cut = max_bytes;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return s.substr(0, cut);
}

// The caller must pass a valid code point; surrogates and values above 0x10FFFF are not checked
// for here.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) out.push_back(static_cast<char>(c));
  else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::u32string decode_utf8_lossy(std::string_view bytes) {
  std::u32string out;
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t len = 0;
    if (auto c = decode_utf8_at(bytes, i, &len)) {
      out.push_back(*c);
      i += len;
    } else {
      out.push_back(U'\uFFFD');
      i += 1;
    }
  }
  return out;
}

std::string utf8_or_replacement(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0, len = 0;
  while (pos < bytes.size()) {
    if (decode_utf8_at(bytes, pos, &len)) {
      out.append(bytes.substr(pos, len));
      pos += len;
    } else {
      append_utf8(out, 0xFFFD);
      pos += 1;
    }
  }
  return out;
}

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

}  // namespace ardun
