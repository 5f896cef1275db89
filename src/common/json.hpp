#pragma once
// JSON values come from nlohmann-json. `Json` sorts object members by key in byte
// order (free-form objects); `OrderedJson` keeps insertion order (fixed-shape records).
#include <nlohmann/json.hpp>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ardun {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Compact text. Invalid UTF-8 is replaced rather than thrown on.
std::string to_json_text(const Json& value);
std::string to_json_text(const OrderedJson& value);

// The value, or null when there is none; `J` chooses Json or OrderedJson.
template <class J = Json, class T>
J json_or_null(const std::optional<T>& value) {
  return value ? J(*value) : J(nullptr);
}
template <class J = Json, class T>
J json_or_null(std::optional<T>&& value) {
  return value ? J(std::move(*value)) : J(nullptr);
}

// Nesting levels of arrays and objects from which a value that came from outside is
// refused: the strict reader's bound. Parsing is iterative, but copying, converting and
// writing a value recurse, so a deeper one would overflow the stack.
inline constexpr int kMaxJsonNesting = 128;
// True when `value` holds `levels` or more nested arrays and objects (a scalar has none,
// `[]` one). Walks without recursion and stops at the bound.
bool json_nesting_reaches(const Json& value, int levels = kMaxJsonNesting);
// A value already written as JSON text, carried unchanged to whoever writes it out: an
// answer of many thousand tasks is written once, straight from its rows, in place of a
// tree of them. Every writer of answers appends it with append_json_text.
using JsonTextBytes = std::vector<std::uint8_t>;
OrderedJson json_text_value(JsonTextBytes text);
// The carried text, or null when `value` is an ordinary value.
const JsonTextBytes* carried_json_text(const OrderedJson& value);
// Appends the value's compact text (the carried text as it is).
void append_json_text(std::string& out, const OrderedJson& value);

// Appends JSON text in to_json_text's exact form, for writers that build text directly.
// The buffer is the carried-text bytes or a std::string.
template <class Buffer>
class BasicJsonTextWriter {
 public:
  explicit BasicJsonTextWriter(Buffer& out) : out_(out) {}
  void raw(std::string_view text) {
    const auto* p = reinterpret_cast<const typename Buffer::value_type*>(text.data());
    out_.insert(out_.end(), p, p + text.size());
  }
  void raw(char c) { out_.push_back(static_cast<typename Buffer::value_type>(c)); }
  void string(std::string_view text);
  // `prefix` as it is, then the text as string() writes it (none writes null): the
  // common case, a member of plain text, grows the buffer once.
  void member(std::string_view prefix, std::string_view text);
  void member(std::string_view prefix, const std::optional<std::string_view>& text);
  void integer(std::int64_t n);
  void unsigned_integer(std::uint64_t n);
  void boolean(bool b) { raw(b ? std::string_view("true") : std::string_view("false")); }
  void null() { raw(std::string_view("null")); }
  template <class Text>
  void optional_string(const std::optional<Text>& text) {
    if (text) string(*text);
    else null();
  }

 private:
  Buffer& out_;
};

using JsonTextWriter = BasicJsonTextWriter<JsonTextBytes>;
using JsonStringWriter = BasicJsonTextWriter<std::string>;
extern template class BasicJsonTextWriter<JsonTextBytes>;
extern template class BasicJsonTextWriter<std::string>;

}  // namespace ardun
