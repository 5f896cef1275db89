#include "common/json.hpp"

#include <charconv>

namespace ardun {

namespace {
// Marks a binary value as carried JSON text; no other binary values travel in answers.
constexpr std::uint64_t kJsonTextSubtype = 0x4a;

// Plain text needs neither escapes nor replacement: printable ASCII but the two escaped
// characters, and whole, minimal UTF-8 sequences outside the surrogates.
bool is_plain(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      if (c < 0x20 || c == '"' || c == '\\') return false;
      ++p;
      continue;
    }
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) n = 1;
    else if (c == 0xE0) n = 2, lo = 0xA0;
    else if (c == 0xED) n = 2, hi = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF) n = 2;
    else if (c == 0xF0) n = 3, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) n = 3;
    else if (c == 0xF4) n = 3, hi = 0x8F;
    else return false;
    if (static_cast<std::size_t>(end - p) <= n) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (std::size_t i = 2; i <= n; ++i)
      if (p[i] < 0x80 || p[i] > 0xBF) return false;
    p += n + 1;
  }
  return true;
}
}  // namespace

std::string to_json_text(const Json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string to_json_text(const OrderedJson& value) {
  if (const auto* text = carried_json_text(value)) return std::string(text->begin(), text->end());
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

OrderedJson json_text_value(JsonTextBytes text) { return OrderedJson::binary(std::move(text), kJsonTextSubtype); }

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

void JsonTextWriter::string(std::string_view text) {
  if (is_plain(text)) {
    raw('"');
    raw(text);
    raw('"');
    return;
  }
  // Escapes and the replacement of broken UTF-8 exactly as the library writes them.
  raw(OrderedJson(std::string(text)).dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
}

void JsonTextWriter::optional_string(const std::string_view* text) {
  if (text) string(*text);
  else null();
}

void JsonTextWriter::integer(std::int64_t n) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  raw(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

void JsonTextWriter::unsigned_integer(std::uint64_t n) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  raw(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

}  // namespace ardun
