#include "common/utf16.hpp"

#include <sodium.h>

#include "common/text.hpp"

namespace ardun {

std::optional<std::size_t> utf16_code_units(std::string_view s) {
  std::size_t units = 0, i = 0, len = 0;
  while (i < s.size()) {
    auto cp = decode_utf8_at(s, i, &len);
    if (!cp) return std::nullopt;
    units += *cp >= 0x10000 ? 2 : 1;
    i += len;
  }
  return units;
}

std::optional<std::string> utf8_to_utf16le(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 2);
  auto put = [&](char32_t unit) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>((unit >> 8) & 0xFF));
  };
  std::size_t i = 0, len = 0;
  while (i < s.size()) {
    auto cp = decode_utf8_at(s, i, &len);
    if (!cp) {
      wipe(out);
      return std::nullopt;
    }
    if (*cp >= 0x10000) {
      char32_t v = *cp - 0x10000;
      put(0xD800 + (v >> 10));
      put(0xDC00 + (v & 0x3FF));
    } else {
      put(*cp);
    }
    i += len;
  }
  return out;
}

std::optional<std::string> utf16le_to_utf8(std::string_view b) {
  if (b.size() % 2 != 0) return std::nullopt;
  auto unit = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(b[i]) | (static_cast<unsigned char>(b[i + 1]) << 8));
  };
  std::string out;
  out.reserve(b.size() / 2 * 3);  // no reallocation leaves an unwiped copy behind
  for (std::size_t i = 0; i < b.size(); i += 2) {
    char32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      char32_t low = i + 2 < b.size() ? unit(i + 2) : 0;
      if (low < 0xDC00 || low > 0xDFFF) {
        wipe(out);
        return std::nullopt;
      }
      append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
      i += 2;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      wipe(out);
      return std::nullopt;
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

void wipe(std::string& bytes) {
  if (!bytes.empty()) sodium_memzero(bytes.data(), bytes.size());
}

}  // namespace ardun
