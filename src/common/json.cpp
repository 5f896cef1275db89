/*
 * Writes JSON as compact text, from a library tree or piece by piece into a growing buffer. Text
 * that is already JSON can travel inside an OrderedJson as a binary value with a marking subtype,
 * and the functions that write an OrderedJson copy its bytes as they are. The buffer writer scans
 * a string before writing it, so that plain text is copied in bulk and the rest still matches the
 * library's output.
 */
#include "common/json.hpp"

#include <charconv>
#include <cstring>
#include <utility>
#include <vector>

namespace ardun {

namespace {
// Marks a binary value as carried JSON text; no other binary values travel in answers.
constexpr std::uint64_t kJsonTextSubtype = 0x4a;

enum class TextKind { plain, escapes, broken };

// Plain text needs neither escapes nor replacement: printable ASCII but the two escaped
// characters, and whole, minimal UTF-8 sequences outside the surrogates. Text that is
// whole UTF-8 but has characters to escape is escaped here; broken text goes to the
// library, so its replacements stay exactly the library's.
TextKind kind_of(std::string_view s) {
  // An escape is only noted and the scan goes on, because broken UTF-8 further along must still
  // win.
  TextKind kind = TextKind::plain;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  // Eight bytes at a time while they are plain ASCII: no high bit, nothing below 0x20,
  // no quote and no backslash.
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  // Marks zero bytes; the XOR below turns a quote or backslash into zero. A borrow can also mark a
  // byte above a real match, but never a word without one, and a marked word is only rescanned
  // byte by byte.
  auto has_zero = [&](std::uint64_t v) { return (v - ones) & ~v & highs; };
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if ((w & highs) || ((w - 0x20 * ones) & ~w & highs) || has_zero(w ^ (0x22 * ones)) ||
        has_zero(w ^ (0x5C * ones)))
      break;
    p += 8;
  }
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      if (c < 0x20 || c == '"' || c == '\\') kind = TextKind::escapes;
      ++p;
      continue;
    }
    // n counts the bytes after the lead; lo and hi bound the first of them. A byte below A0 after
    // E0 would be an overlong form, one above 9F after ED a surrogate, one above 8F after F4 past
    // U+10FFFF.
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) n = 1;
    else if (c == 0xE0) n = 2, lo = 0xA0;
    else if (c == 0xED) n = 2, hi = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF) n = 2;
    else if (c == 0xF0) n = 3, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) n = 3;
    else if (c == 0xF4) n = 3, hi = 0x8F;
    else return TextKind::broken;
    // Cut off by the end: a lone C3 leaves 1 byte with n = 1. This keeps p[1] to p[n] inside the
    // text.
    if (static_cast<std::size_t>(end - p) <= n) return TextKind::broken;
    if (p[1] < lo || p[1] > hi) return TextKind::broken;
    for (std::size_t i = 2; i <= n; ++i)
      if (p[i] < 0x80 || p[i] > 0xBF) return TextKind::broken;
    p += n + 1;
  }
  return kind;
}
}  // namespace

std::string to_json_text(const Json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Only a value that is itself carried text is recognised; inside an array or object it would be
// dumped as binary.
std::string to_json_text(const OrderedJson& value) {
  if (const auto* text = carried_json_text(value)) return std::string(text->begin(), text->end());
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool json_nesting_reaches(const Json& value, int levels) {
  if (levels <= 0) return true;
  // Pairs a value with its level, the root being 1. For `[[1]]` and levels 2 the child is pushed
  // at level 2 and gives true; `[1]` empties the list and gives false.
  std::vector<std::pair<const Json*, int>> todo{{&value, 1}};
  while (!todo.empty()) {
    auto [v, level] = todo.back();
    todo.pop_back();
    if (!v->is_structured()) continue;
    if (level >= levels) return true;
    for (const Json& child : *v)
      if (child.is_structured()) todo.emplace_back(&child, level + 1);
  }
  return false;
}

OrderedJson json_text_value(JsonTextBytes text) { return OrderedJson::binary(std::move(text), kJsonTextSubtype); }

// The pointer leads into `value`, so it holds only while that value lives unchanged.
const JsonTextBytes* carried_json_text(const OrderedJson& value) {
  if (!value.is_binary()) return nullptr;
  const auto& bin = value.get_binary();
  if (!bin.has_subtype() || bin.subtype() != kJsonTextSubtype) return nullptr;
  return &bin;
}

void append_json_text(std::string& out, const OrderedJson& value) {
  if (const auto* text = carried_json_text(value)) {
    out.append(reinterpret_cast<const char*>(text->data()), text->size());
    return;
  }
  out += value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

template <class Buffer>
void BasicJsonTextWriter<Buffer>::string(std::string_view text) {
  switch (kind_of(text)) {
    case TextKind::plain:
      raw('"');
      raw(text);
      raw('"');
      return;
    case TextKind::escapes: {
      // The library's escapes: the short forms, and \u00xx (lower-case hex) for the rest.
      static constexpr char kHex[] = "0123456789abcdef";
      raw('"');
      std::size_t run = 0;  // start of the characters not yet written
      for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        // For `a"b` the quote at 1 writes `a`, sets run to 2 and adds its escape; `b` follows
        // after the loop.
        raw(text.substr(run, i - run));
        run = i + 1;
        switch (c) {
          case '"': raw(std::string_view("\\\"")); break;
          case '\\': raw(std::string_view("\\\\")); break;
          case '\b': raw(std::string_view("\\b")); break;
          case '\f': raw(std::string_view("\\f")); break;
          case '\n': raw(std::string_view("\\n")); break;
          case '\r': raw(std::string_view("\\r")); break;
          case '\t': raw(std::string_view("\\t")); break;
          default: {
            const char u[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
            raw(std::string_view(u, sizeof u));
          }
        }
      }
      raw(text.substr(run));
      raw('"');
      return;
    }
    case TextKind::broken:
      // The replacement of broken UTF-8 exactly as the library writes it.
      raw(OrderedJson(std::string(text)).dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
      return;
  }
}

template <class Buffer>
void BasicJsonTextWriter<Buffer>::member(std::string_view prefix, std::string_view text) {
  if (kind_of(text) != TextKind::plain) {
    raw(prefix);
    string(text);
    return;
  }
  // Neither view may point into the buffer, since resize can move it before the copies. With
  // `,"id":` and `ab` it grows by 6 + 2 + 2 bytes, the last two for the quotes.
  const std::size_t at = out_.size();
  out_.resize(at + prefix.size() + text.size() + 2);
  char* d = reinterpret_cast<char*>(out_.data()) + at;
  std::memcpy(d, prefix.data(), prefix.size());
  d += prefix.size();
  *d++ = '"';
  std::memcpy(d, text.data(), text.size());
  d[text.size()] = '"';
}

template <class Buffer>
void BasicJsonTextWriter<Buffer>::member(std::string_view prefix, const std::optional<std::string_view>& text) {
  if (text) return member(prefix, *text);
  const std::size_t at = out_.size();
  out_.resize(at + prefix.size() + 4);
  char* d = reinterpret_cast<char*>(out_.data()) + at;
  std::memcpy(d, prefix.data(), prefix.size());
  std::memcpy(d + prefix.size(), "null", 4);
}

template <class Buffer>
void BasicJsonTextWriter<Buffer>::integer(std::int64_t n) {
  // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
  // room.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  raw(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

template <class Buffer>
void BasicJsonTextWriter<Buffer>::unsigned_integer(std::uint64_t n) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  raw(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

// string, member and the integer writers are defined in this file, so a writer over another buffer
// type needs its own instance here to link.
template class BasicJsonTextWriter<JsonTextBytes>;
template class BasicJsonTextWriter<std::string>;

}  // namespace ardun
