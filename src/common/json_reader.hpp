#pragma once
// Strict JSON reading into records.
//
// nlohmann-json neither refuses a member read twice nor says where reading stopped,
// and the texts of reading failures are ours, so records are read here. A `Reader`
// pulls tokens from one text; a `Record<T>` lists a struct's fields in declared order.
//
// Declaring a record reader:
//
//   struct Page { std::optional<std::vector<Item>> items; std::optional<std::string> next; };
//   const json::Record<Page>& page_record() {
//     static const json::Record<Page> r{"Page", {
//         json::optional("items", &Page::items, json::array_of(json::record(item_record()))),
//         json::optional_text("nextPageToken", &Page::next),
//     }};
//     return r;
//   }
//   Result<Page> page = json::read_text(body, page_record());   // messages end " at line L column C"
//   Result<Page> same = json::read_value(some_json, page_record()); // no position suffix
//
// Field presence:
//   required  - must appear (object) / must have its element (array form); null goes to
//               the kind, so a required text refuses null.
//   optional  - missing or null is absent (std::nullopt, or a value-initialised member);
//               the array form still needs the element (null allowed).
//   defaulted - missing keeps the member's initial value, also at the end of the array
//               form; null goes to the kind unless the member is a std::optional.
//
// Kinds (what a value must be): json::text, json::boolean, json::u64, json::i64, json::u32,
// json::any (a free-form Json), json::record(rec), json::array_of(kind), json::nullable(kind).
// A kind has `value_type`, `expecting()` and `read(Reader&, Token&&)`; write your own the
// same way. Unknown members are skipped (`Unknown::skip`) or refused (`Unknown::refuse`).
//
// The object form takes members in any order; a listed member given twice, an unknown
// member under `refuse`, a wrong type, and after the closing brace the first missing
// required member (declared order) fail. The array form holds the fields in declared
// order. Only white space may follow the top-level value. Nesting is limited: the 128th
// level of arrays and objects fails.
//
// Positions: line counts line feeds from 1; column counts bytes of that line up to and
// including the character at which reading stopped (0 before the first one).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"

namespace ardun::json {

// Every wording of the reader, in one place.
inline constexpr std::string_view kEofWhileParsingValue = "EOF while parsing a value";
inline constexpr std::string_view kEofWhileParsingString = "EOF while parsing a string";
inline constexpr std::string_view kEofWhileParsingList = "EOF while parsing a list";
inline constexpr std::string_view kEofWhileParsingObject = "EOF while parsing an object";
inline constexpr std::string_view kExpectedValue = "expected value";
inline constexpr std::string_view kExpectedIdent = "expected ident";
inline constexpr std::string_view kExpectedColon = "expected `:`";
inline constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
inline constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
inline constexpr std::string_view kKeyMustBeString = "key must be a string";
inline constexpr std::string_view kInvalidEscape = "invalid escape";
inline constexpr std::string_view kInvalidNumber = "invalid number";
inline constexpr std::string_view kNumberOutOfRange = "number out of range";
inline constexpr std::string_view kControlCharacterInString =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view kInvalidUnicode = "invalid unicode code point";
inline constexpr std::string_view kLoneLeadingSurrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view kLoneTrailingSurrogate = "lone trailing surrogate in hex escape";
inline constexpr std::string_view kTrailingComma = "trailing comma";
inline constexpr std::string_view kTrailingCharacters = "trailing characters";
inline constexpr std::string_view kRecursionLimitExceeded = "recursion limit exceeded";
// Record and type messages; the parts in braces are filled in.
inline constexpr std::string_view kMissingField = "missing field `{field}`";
inline constexpr std::string_view kDuplicateField = "duplicate field `{field}`";
inline constexpr std::string_view kUnknownField = "unknown field `{field}`, expected {names}";
inline constexpr std::string_view kNoFields = "there are no fields";  // {names} of a record without fields
inline constexpr std::string_view kInvalidType = "invalid type: {found}, expected {expected}";
inline constexpr std::string_view kInvalidValue = "invalid value: {found}, expected {expected}";
inline constexpr std::string_view kInvalidLength = "invalid length {count}, expected {length}";
inline constexpr std::string_view kPositionSuffix = " at line {line} column {column}";
// Expecting texts of the built-in kinds; a record's is "struct <Name>", its length text
// "struct <Name> with <K> elements".
inline constexpr std::string_view kExpectingText = "a string";
inline constexpr std::string_view kExpectingBoolean = "a boolean";
inline constexpr std::string_view kExpectingSequence = "a sequence";
inline constexpr std::string_view kExpectingU64 = "u64";
inline constexpr std::string_view kExpectingI64 = "i64";
inline constexpr std::string_view kExpectingU32 = "u32";
inline constexpr std::string_view kExpectingAny = "any valid JSON value";
// Found kinds: "null", "boolean `true`", "integer `5`", "floating point `1.5`",
// "string \"x\"" (JSON-escaped), "sequence", "map".
inline constexpr int kMaxDepth = kMaxJsonNesting;

// The start of one value: a whole scalar, or the opening bracket of an object or array.
struct Token {
  enum class Kind { null, boolean, u64, i64, f64, string, object, array };
  Kind kind = Kind::null;
  bool b = false;
  std::uint64_t u = 0;  // non-negative integers
  std::int64_t i = 0;   // negative integers (and -0)
  double f = 0;         // numbers with a fraction or exponent, or beyond the integer ranges
  std::string s;        // decoded string
};

// How a found value is named in invalid-type and invalid-value texts.
std::string describe(const Token& t);
std::string describe(const Json& v);
// Shortest text that reads back as the same double; integral values get ".0".
std::string format_float(double v);

// Filled-in messages.
std::string missing_field_text(std::string_view field);
std::string duplicate_field_text(std::string_view field);
std::string unknown_field_text(std::string_view field, const std::vector<std::string_view>& expected);
std::string invalid_type_text(std::string_view found, std::string_view expected);
std::string invalid_value_text(std::string_view found, std::string_view expected);
std::string invalid_length_text(std::size_t count, std::string_view length_text);

class Reader {
 public:
  enum class Positions { report, omit };
  explicit Reader(std::string_view text, Positions positions = Positions::report);

  // The next value's start, after white space (and the pending ":" of a member).
  Result<Token> next_value_start();
  // Inside an object opened by a token: the next member name, or none after "}".
  Result<std::optional<std::string>> next_key(bool first);
  // Inside an array opened by a token: whether another element follows (false after "]").
  Result<bool> next_element(bool first);
  // Reads the rest of a value whose start is `t` (nothing for scalars).
  Status skip_rest(const Token& t);
  Status skip_value();
  // Only white space may remain.
  Status finish();

  // `message` with the position suffix (unless positions are omitted).
  Error fail(std::string_view message) const;
  Error fail_invalid_type(const Token& found, std::string_view expected) const;

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }
  void skip_white_space();
  Error fail_at_next(std::string_view message);  // takes the offending character first
  Result<std::string> read_string_body();
  Result<Token> read_number();
  Status read_literal(std::string_view rest);
  Status enter();
  void leave() { ++depth_left_; }

  std::string_view text_;
  std::size_t pos_ = 0;
  bool positions_;
  bool pending_colon_ = false;
  int depth_left_ = kMaxDepth;
};

// ---- kinds ----

struct TextKind {
  using value_type = std::string;
  std::string expecting() const { return std::string(kExpectingText); }
  Result<std::string> read(Reader& r, Token&& t) const;
};
struct BoolKind {
  using value_type = bool;
  std::string expecting() const { return std::string(kExpectingBoolean); }
  Result<bool> read(Reader& r, Token&& t) const;
};
struct U64Kind {
  using value_type = std::uint64_t;
  std::string expecting() const { return std::string(kExpectingU64); }
  Result<std::uint64_t> read(Reader& r, Token&& t) const;
};
struct I64Kind {
  using value_type = std::int64_t;
  std::string expecting() const { return std::string(kExpectingI64); }
  Result<std::int64_t> read(Reader& r, Token&& t) const;
};
struct U32Kind {
  using value_type = std::uint32_t;
  std::string expecting() const { return std::string(kExpectingU32); }
  Result<std::uint32_t> read(Reader& r, Token&& t) const;
};
// Any value as a free-form Json (a member given twice keeps the last).
struct AnyKind {
  using value_type = Json;
  std::string expecting() const { return std::string(kExpectingAny); }
  Result<Json> read(Reader& r, Token&& t) const;
};

// The same, but a member name given twice in any object at any depth fails.
struct UniqueAnyKind {
  using value_type = Json;
  std::string expecting() const { return std::string(kExpectingAny); }
  Result<Json> read(Reader& r, Token&& t) const;
};

inline constexpr TextKind text{};
inline constexpr BoolKind boolean{};
inline constexpr U64Kind u64{};
inline constexpr I64Kind i64{};
inline constexpr U32Kind u32{};
inline constexpr AnyKind any{};
inline constexpr UniqueAnyKind any_unique{};

template <class K>
struct ArrayKind {
  using value_type = std::vector<typename K::value_type>;
  K element;
  std::string expecting() const { return std::string(kExpectingSequence); }
  Result<value_type> read(Reader& r, Token&& t) const {
    if (t.kind != Token::Kind::array) return r.fail_invalid_type(t, expecting());
    value_type out;
    for (bool first = true;; first = false) {
      ARDUN_ASSIGN(bool more, r.next_element(first));
      if (!more) return out;
      ARDUN_ASSIGN(Token e, r.next_value_start());
      ARDUN_ASSIGN(auto v, element.read(r, std::move(e)));
      out.push_back(std::move(v));
    }
  }
};
template <class K>
ArrayKind<K> array_of(K element) { return ArrayKind<K>{std::move(element)}; }

template <class K>
struct NullableKind {
  using value_type = std::optional<typename K::value_type>;
  K inner;
  std::string expecting() const { return inner.expecting(); }
  Result<value_type> read(Reader& r, Token&& t) const {
    if (t.kind == Token::Kind::null) return value_type();
    ARDUN_ASSIGN(auto v, inner.read(r, std::move(t)));
    return value_type(std::move(v));
  }
};
template <class K>
NullableKind<K> nullable(K inner) { return NullableKind<K>{std::move(inner)}; }

// ---- records ----

enum class Unknown { skip, refuse };
enum class Presence { required, optional, defaulted };

template <class T>
struct Field {
  std::string name;
  Presence presence = Presence::required;
  // Reads the value whose start is given into the record.
  std::function<Status(Reader&, Token&&, T&)> read;
};

template <class T>
struct Record {
  std::string name;
  std::vector<Field<T>> fields;
  Unknown unknown = Unknown::skip;

  std::string expecting() const { return "struct " + name; }
  std::string length_text() const {
    return expecting() + " with " + std::to_string(fields.size()) + " elements";
  }
};

namespace detail {
template <class M>
struct is_optional : std::false_type {};
template <class V>
struct is_optional<std::optional<V>> : std::true_type {};

template <class T, class M, class K>
Field<T> make_field(std::string name, Presence presence, M T::*member, K kind) {
  bool null_is_absent = presence == Presence::optional || is_optional<M>::value;
  return Field<T>{std::move(name), presence,
                  [member, kind = std::move(kind), null_is_absent](Reader& r, Token&& t, T& out) -> Status {
                    if (t.kind == Token::Kind::null && null_is_absent) {
                      out.*member = M{};
                      return {};
                    }
                    auto v = kind.read(r, std::move(t));
                    if (!v.ok()) return std::move(v).take_error();
                    out.*member = std::move(v).value();
                    return {};
                  }};
}

template <class T>
Result<T> read_record(Reader& r, Token&& t, const Record<T>& rec) {
  const std::size_t n = rec.fields.size();
  T out{};
  if (t.kind == Token::Kind::object) {
    std::vector<bool> seen(n, false);
    for (bool first = true;; first = false) {
      ARDUN_ASSIGN(std::optional<std::string> key, r.next_key(first));
      if (!key) break;
      std::size_t i = 0;
      while (i < n && rec.fields[i].name != *key) ++i;
      if (i == n) {
        if (rec.unknown == Unknown::refuse) {
          std::vector<std::string_view> names;
          for (const auto& f : rec.fields) names.push_back(f.name);
          return r.fail(unknown_field_text(*key, names));
        }
        ARDUN_TRY(r.skip_value());
        continue;
      }
      if (seen[i]) return r.fail(duplicate_field_text(*key));
      seen[i] = true;
      ARDUN_ASSIGN(Token v, r.next_value_start());
      ARDUN_TRY(rec.fields[i].read(r, std::move(v), out));
    }
    for (std::size_t i = 0; i < n; ++i)
      if (!seen[i] && rec.fields[i].presence == Presence::required) return r.fail(missing_field_text(rec.fields[i].name));
    return out;
  }
  if (t.kind == Token::Kind::array) {
    for (std::size_t i = 0; i < n; ++i) {
      ARDUN_ASSIGN(bool more, r.next_element(i == 0));
      if (!more) {
        for (std::size_t j = i; j < n; ++j)
          if (rec.fields[j].presence != Presence::defaulted) return r.fail(invalid_length_text(i, rec.length_text()));
        return out;
      }
      ARDUN_ASSIGN(Token v, r.next_value_start());
      ARDUN_TRY(rec.fields[i].read(r, std::move(v), out));
    }
    ARDUN_ASSIGN(bool more, r.next_element(n == 0));
    if (more) return r.fail(kTrailingCharacters);
    return out;
  }
  return r.fail_invalid_type(t, rec.expecting());
}
}  // namespace detail

template <class T>
struct RecordKind {
  using value_type = T;
  const Record<T>* rec;
  std::string expecting() const { return rec->expecting(); }
  Result<T> read(Reader& r, Token&& t) const { return detail::read_record(r, std::move(t), *rec); }
};
// The record must outlive the kind (declare records as function-local statics).
template <class T>
RecordKind<T> record(const Record<T>& rec) { return RecordKind<T>{&rec}; }

// Field builders. `member` may be a std::optional<V> for a kind of V.
template <class T, class M, class K>
Field<T> required(std::string name, M T::*member, K kind) {
  return detail::make_field(std::move(name), Presence::required, member, std::move(kind));
}
template <class T, class M, class K>
Field<T> optional(std::string name, M T::*member, K kind) {
  return detail::make_field(std::move(name), Presence::optional, member, std::move(kind));
}
template <class T, class M, class K>
Field<T> defaulted(std::string name, M T::*member, K kind) {
  return detail::make_field(std::move(name), Presence::defaulted, member, std::move(kind));
}
template <class T>
Field<T> required_text(std::string name, std::string T::*m) { return required(std::move(name), m, text); }
template <class T>
Field<T> optional_text(std::string name, std::optional<std::string> T::*m) { return optional(std::move(name), m, text); }
template <class T>
Field<T> required_bool(std::string name, bool T::*m) { return required(std::move(name), m, boolean); }
template <class T>
Field<T> optional_bool(std::string name, std::optional<bool> T::*m) { return optional(std::move(name), m, boolean); }
template <class T>
Field<T> required_u64(std::string name, std::uint64_t T::*m) { return required(std::move(name), m, u64); }
template <class T>
Field<T> optional_u64(std::string name, std::optional<std::uint64_t> T::*m) { return optional(std::move(name), m, u64); }
template <class T>
Field<T> required_i64(std::string name, std::int64_t T::*m) { return required(std::move(name), m, i64); }
template <class T>
Field<T> optional_i64(std::string name, std::optional<std::int64_t> T::*m) { return optional(std::move(name), m, i64); }

// ---- entry points ----

// Reads the whole text as one value of the kind; messages carry the position.
template <class K>
Result<typename K::value_type> read_text(std::string_view text, const K& kind) {
  Reader r(text);
  ARDUN_ASSIGN(Token t, r.next_value_start());
  ARDUN_ASSIGN(auto v, kind.read(r, std::move(t)));
  ARDUN_TRY(r.finish());
  return v;
}
template <class T>
Result<T> read_text(std::string_view text, const Record<T>& rec) { return read_text(text, record(rec)); }

// Reads an already parsed value (its members in key order, each once); no position suffix.
std::string compact_text(const Json& value);
template <class K>
Result<typename K::value_type> read_value(const Json& value, const K& kind) {
  std::string text = compact_text(value);
  Reader r(text, Reader::Positions::omit);
  ARDUN_ASSIGN(Token t, r.next_value_start());
  ARDUN_ASSIGN(auto v, kind.read(r, std::move(t)));
  ARDUN_TRY(r.finish());
  return v;
}
template <class T>
Result<T> read_value(const Json& value, const Record<T>& rec) { return read_value(value, record(rec)); }

}  // namespace ardun::json
