/*
 * Reads JSON straight from the text, one token at a time, and reports failures in fixed wording
 * with an optional line and column. next_value_start reads a whole scalar but only the opening
 * bracket of a container; the caller then alternates next_key or next_element with
 * next_value_start until the closing bracket is reported. The kinds turn such a token into a typed
 * value or a Json tree. Position, remaining depth and a pending colon are shared by these steps,
 * so a container must be read to its end, or given to skip_rest, before its parent goes on.
 */
#include "common/json_reader.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "common/text.hpp"

namespace ardun::json {

namespace {

// Replaces the first occurrence of each `{name}` marker in the order given. A later marker is
// searched for in text already filled in, so a value that quotes the input must come last: braces
// in it could otherwise be taken for a marker.
std::string fill(std::string_view pattern, std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  std::string out(pattern);
  for (const auto& [name, value] : values) {
    std::string marker = "{" + std::string(name) + "}";
    auto at = out.find(marker);
    if (at != std::string::npos) out.replace(at, marker.size(), value);
  }
  return out;
}

std::string quoted_json_string(const std::string& s) { return to_json_text(Json(s)); }

bool is_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// to_chars gives the shortest digits that read back to the same double, which makes a whole number
// look like an integer, so 3 becomes `3.0`. A point, an exponent, or the n of `inf` and `nan`
// leaves the text as it is.
std::string format_float(double v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  std::string out(buf, res.ptr);
  if (out.find_first_of(".eEn") == std::string::npos) out += ".0";
  return out;
}

// Strings are shown in JSON form, quoted and escaped; arrays and objects only by their type, since
// a token holds none of their contents.
std::string describe(const Token& t) {
  switch (t.kind) {
    case Token::Kind::null: return "null";
    case Token::Kind::boolean: return std::string("boolean `") + (t.b ? "true" : "false") + "`";
    case Token::Kind::u64: return "integer `" + std::to_string(t.u) + "`";
    case Token::Kind::i64: return "integer `" + std::to_string(t.i) + "`";
    case Token::Kind::f64: return "floating point `" + format_float(t.f) + "`";
    case Token::Kind::string: return "string " + quoted_json_string(t.s);
    case Token::Kind::array: return "sequence";
    case Token::Kind::object: return "map";
  }
  return "value";
}

std::string describe(const Json& v) {
  Token t;
  switch (v.type()) {
    case Json::value_t::null: t.kind = Token::Kind::null; break;
    case Json::value_t::boolean: t.kind = Token::Kind::boolean; t.b = v.get<bool>(); break;
    case Json::value_t::number_unsigned: t.kind = Token::Kind::u64; t.u = v.get<std::uint64_t>(); break;
    case Json::value_t::number_integer: {
      std::int64_t i = v.get<std::int64_t>();
      if (i >= 0) {
        t.kind = Token::Kind::u64;
        t.u = static_cast<std::uint64_t>(i);
      } else {
        t.kind = Token::Kind::i64;
        t.i = i;
      }
      break;
    }
    case Json::value_t::number_float: t.kind = Token::Kind::f64; t.f = v.get<double>(); break;
    case Json::value_t::string: t.kind = Token::Kind::string; t.s = v.get<std::string>(); break;
    case Json::value_t::array: t.kind = Token::Kind::array; break;
    case Json::value_t::object: t.kind = Token::Kind::object; break;
    default: return "value";
  }
  return describe(t);
}

std::string missing_field_text(std::string_view field) { return fill(kMissingField, {{"field", field}}); }
std::string duplicate_field_text(std::string_view field) { return fill(kDuplicateField, {{"field", field}}); }

std::string unknown_field_text(std::string_view field, const std::vector<std::string_view>& expected) {
  std::string names;
  auto tick = [](std::string_view n) { return "`" + std::string(n) + "`"; };
  if (expected.empty()) {
    names = kNoFields;
  } else if (expected.size() == 1) {
    names = tick(expected[0]);
  } else if (expected.size() == 2) {
    names = tick(expected[0]) + " or " + tick(expected[1]);
  } else {
    names = "one of ";
    for (std::size_t i = 0; i < expected.size(); ++i) names += (i ? ", " : "") + tick(expected[i]);
  }
  // The names are filled first so that braces in the member name stay as sent.
  std::string out = fill(kUnknownField, {{"names", names}});
  return fill(out, {{"field", field}});
}

// `found` can quote the input through describe, so it is filled after `expected`.
std::string invalid_type_text(std::string_view found, std::string_view expected) {
  return fill(kInvalidType, {{"expected", expected}, {"found", found}});
}
std::string invalid_value_text(std::string_view found, std::string_view expected) {
  return fill(kInvalidValue, {{"expected", expected}, {"found", found}});
}
std::string invalid_length_text(std::size_t count, std::string_view length_text) {
  return fill(kInvalidLength, {{"length", length_text}, {"count", std::to_string(count)}});
}

std::string compact_text(const Json& value) { return to_json_text(value); }

// ---- reader ----

Reader::Reader(std::string_view text, Positions positions) : text_(text), positions_(positions == Positions::report) {}

Error Reader::fail(std::string_view message) const {
  std::string out(message);
  if (positions_) {
    std::size_t end = std::min(pos_, text_.size());
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < end; ++i)
      if (text_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    out += fill(kPositionSuffix, {{"line", std::to_string(line)}, {"column", std::to_string(end - line_start)}});
  }
  return Error{std::move(out)};
}

// Steps over the offending character first, so that the column names it and not the one before. At
// the end of the text there is nothing to step over.
Error Reader::fail_at_next(std::string_view message) {
  if (!at_end()) ++pos_;
  return fail(message);
}

Error Reader::fail_invalid_type(const Token& found, std::string_view expected) const {
  return fail(invalid_type_text(describe(found), expected));
}

void Reader::skip_white_space() {
  while (!at_end() && is_white_space(peek())) ++pos_;
}

// Counts down on each opening bracket and is matched by leave() where next_key or next_element
// sees the closing one. With a count of N, N - 1 levels can be open and the N-th is refused, which
// also bounds the recursion of skip_value and AnyKind.
Status Reader::enter() {
  if (--depth_left_ == 0) return fail(kRecursionLimitExceeded);
  return {};
}

// The caller has consumed the first letter. `nul` gives the end-of-input text and `nulx` fails at
// the x; what follows a full literal is left to the next step.
Status Reader::read_literal(std::string_view rest) {
  for (char c : rest) {
    if (at_end()) return fail(kEofWhileParsingValue);
    if (peek() != c) return fail_at_next(kExpectedIdent);
    ++pos_;
  }
  return {};
}

// Starts just after the opening quote and consumes the closing one. Keys and string values both
// come through here, so callers see them decoded.
Result<std::string> Reader::read_string_body() {
  std::string out;
  for (;;) {
    // Characters that need no decoding are copied a run at a time.
    std::size_t run = pos_;
    while (run < text_.size()) {
      const auto k = static_cast<unsigned char>(text_[run]);
      if (k < 0x20 || k >= 0x80 || k == '"' || k == '\\') break;
      ++run;
    }
    if (run > pos_) {
      out.append(text_.substr(pos_, run - pos_));
      pos_ = run;
    }
    if (at_end()) return fail(kEofWhileParsingString);
    char c = peek();
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '"') {
      ++pos_;
      return out;
    }
    if (u < 0x20) return fail_at_next(kControlCharacterInString);
    if (u >= 0x80) {
      std::size_t len = 0;
      if (!decode_utf8_at(text_, pos_, &len)) return fail_at_next(kInvalidUnicode);
      out.append(text_.substr(pos_, len));
      pos_ += len;
      continue;
    }
    ++pos_;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (at_end()) return fail(kEofWhileParsingString);
    char e = peek();
    ++pos_;
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        auto hex4 = [this]() -> Result<std::uint32_t> {
          std::uint32_t v = 0;
          for (int i = 0; i < 4; ++i) {
            if (at_end()) return fail(kEofWhileParsingString);
            int h = hex_value(peek());
            if (h < 0) return fail_at_next(kInvalidEscape);
            ++pos_;
            v = v * 16 + static_cast<std::uint32_t>(h);
          }
          return v;
        };
        ARDUN_ASSIGN(std::uint32_t cp, hex4());
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(kLoneTrailingSurrogate);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (text_.substr(pos_, 2) != "\\u") {
            // Text that stops where the second escape could still begin, at once or after its
            // backslash, counts as cut off and not as a lone surrogate.
            if (at_end() || (pos_ + 1 >= text_.size() && peek() == '\\')) return fail(kEofWhileParsingString);
            return fail(kLoneLeadingSurrogate);
          }
          pos_ += 2;
          ARDUN_ASSIGN(std::uint32_t low, hex4());
          if (low < 0xDC00 || low > 0xDFFF) return fail(kLoneLeadingSurrogate);
          // For D83D and DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, cp);
        break;
      }
      default: return fail(kInvalidEscape);
    }
  }
}

// Expects pos_ on a minus sign or a digit. The grammar is checked by hand first, because
// from_chars would take forms that JSON refuses, such as `01`. Integers that fit 64 bits stay
// exact; everything else becomes a double.
Result<Token> Reader::read_number() {
  const std::size_t start = pos_;
  bool negative = false;
  if (peek() == '-') {
    negative = true;
    ++pos_;
  }
  if (at_end()) return fail(kEofWhileParsingValue);
  const std::size_t int_start = pos_;
  if (peek() == '0') {
    ++pos_;
    if (!at_end() && is_digit(peek())) return fail_at_next(kInvalidNumber);
  } else if (is_digit(peek())) {
    while (!at_end() && is_digit(peek())) ++pos_;
  } else {
    return fail_at_next(kInvalidNumber);
  }
  const std::string_view int_digits = text_.substr(int_start, pos_ - int_start);
  std::string_view frac_digits;
  bool is_float = false;
  if (!at_end() && peek() == '.') {
    is_float = true;
    ++pos_;
    const std::size_t f = pos_;
    while (!at_end() && is_digit(peek())) ++pos_;
    if (pos_ == f) return at_end() ? fail(kEofWhileParsingValue) : fail_at_next(kInvalidNumber);
    frac_digits = text_.substr(f, pos_ - f);
  }
  long long exponent = 0;
  if (!at_end() && (peek() == 'e' || peek() == 'E')) {
    is_float = true;
    ++pos_;
    bool exp_negative = false;
    if (!at_end() && (peek() == '+' || peek() == '-')) {
      exp_negative = peek() == '-';
      ++pos_;
    }
    const std::size_t e = pos_;
    while (!at_end() && is_digit(peek())) {
      // Digits beyond the cap are still consumed but no longer added, so the exponent stays below
      // 10,000,000,000 and cannot overflow.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (peek() - '0');
      ++pos_;
    }
    if (pos_ == e) return at_end() ? fail(kEofWhileParsingValue) : fail_at_next(kInvalidNumber);
    if (exp_negative) exponent = -exponent;
  }
  const std::string_view all = text_.substr(start, pos_ - start);
  Token t;
  if (!is_float) {
    std::uint64_t magnitude = 0;
    auto res = std::from_chars(int_digits.data(), int_digits.data() + int_digits.size(), magnitude);
    bool fits = res.ec == std::errc();
    if (!negative && fits) {
      t.kind = Token::Kind::u64;
      t.u = magnitude;
      return t;
    }
    // The magnitude 9223372036854775808 is still in range behind a minus sign, but it cannot be
    // negated as an int64_t, so min() is given directly. `-0` also comes out here, as an i64 of 0.
    if (negative && fits && magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
      t.kind = Token::Kind::i64;
      t.i = magnitude == static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1
                ? std::numeric_limits<std::int64_t>::min()
                : -static_cast<std::int64_t>(magnitude);
      return t;
    }
    // Beyond both integer ranges: read as a floating-point number.
  }
  double value = 0;
  auto res = std::from_chars(all.data(), all.data() + all.size(), value);
  if (res.ec == std::errc::result_out_of_range) {
    // Tell underflow (reads as zero) from overflow by the decimal exponent of the
    // first significant digit.
    long long lead;
    // `lead` is the power of ten of the first non-zero digit. `1e400` gives 0 + 400 and is
    // refused; `0.001e-400` has k = 2, gives -3 - 400 = -403 and reads as zero, keeping its sign.
    std::size_t nz = int_digits.find_first_not_of('0');
    if (nz != std::string_view::npos) {
      lead = static_cast<long long>(int_digits.size() - nz) - 1 + exponent;
    } else {
      std::size_t k = frac_digits.find_first_not_of('0');
      lead = (k == std::string_view::npos ? 0 : -static_cast<long long>(k) - 1) + exponent;
    }
    if (lead >= 0) return fail(kNumberOutOfRange);
    value = negative ? -0.0 : 0.0;
  } else if (res.ec != std::errc()) {
    return fail(kInvalidNumber);
  }
  t.kind = Token::Kind::f64;
  t.f = value;
  return t;
}

Result<Token> Reader::next_value_start() {
  // next_key leaves the colon unread, so that a caller can refuse a key with the position still
  // right behind it. The colon is due here, before the value.
  if (pending_colon_) {
    pending_colon_ = false;
    skip_white_space();
    if (at_end()) return fail(kEofWhileParsingObject);
    if (peek() != ':') return fail_at_next(kExpectedColon);
    ++pos_;
  }
  skip_white_space();
  if (at_end()) return fail(kEofWhileParsingValue);
  Token t;
  switch (peek()) {
    case 'n':
      ++pos_;
      ARDUN_TRY(read_literal("ull"));
      t.kind = Token::Kind::null;
      return t;
    case 't':
      ++pos_;
      ARDUN_TRY(read_literal("rue"));
      t.kind = Token::Kind::boolean;
      t.b = true;
      return t;
    case 'f':
      ++pos_;
      ARDUN_TRY(read_literal("alse"));
      t.kind = Token::Kind::boolean;
      t.b = false;
      return t;
    case '"': {
      ++pos_;
      ARDUN_ASSIGN(std::string s, read_string_body());
      t.kind = Token::Kind::string;
      t.s = std::move(s);
      return t;
    }
    case '{':
      ++pos_;
      ARDUN_TRY(enter());
      t.kind = Token::Kind::object;
      return t;
    case '[':
      ++pos_;
      ARDUN_TRY(enter());
      t.kind = Token::Kind::array;
      return t;
    default:
      if (peek() == '-' || is_digit(peek())) return read_number();
      return fail_at_next(kExpectedValue);
  }
}

// `first` must be true for the call right after `{` and false from then on, when a comma is
// demanded. An empty optional means the `}` has been consumed; otherwise the value has to be read
// before the next call.
Result<std::optional<std::string>> Reader::next_key(bool first) {
  skip_white_space();
  if (at_end()) return fail(kEofWhileParsingObject);
  if (peek() == '}') {
    ++pos_;
    leave();
    return std::optional<std::string>();
  }
  if (!first) {
    if (peek() != ',') return fail_at_next(kExpectedObjectCommaOrEnd);
    ++pos_;
    skip_white_space();
    if (at_end()) return fail(kEofWhileParsingObject);
    if (peek() == '}') return fail_at_next(kTrailingComma);
  }
  if (peek() != '"') return fail_at_next(kKeyMustBeString);
  ++pos_;
  ARDUN_ASSIGN(std::string key, read_string_body());
  pending_colon_ = true;
  return std::optional<std::string>(std::move(key));
}

// Consumes the comma or the closing bracket but not the element itself: after true the caller must
// go on with next_value_start.
Result<bool> Reader::next_element(bool first) {
  skip_white_space();
  if (at_end()) return fail(kEofWhileParsingList);
  if (peek() == ']') {
    ++pos_;
    leave();
    return false;
  }
  if (!first) {
    if (peek() != ',') return fail_at_next(kExpectedListCommaOrEnd);
    ++pos_;
    skip_white_space();
    // After a comma a value is due, so `[1,` gets the value text, while `[1` gets the list text
    // above.
    if (at_end()) return fail(kEofWhileParsingValue);
    if (peek() == ']') return fail_at_next(kTrailingComma);
  }
  return true;
}

// Takes a token already read; a scalar is complete, so nothing is left to do. Skipped containers
// pass through the same calls as wanted ones, so bad syntax inside them still fails.
Status Reader::skip_rest(const Token& t) {
  if (t.kind == Token::Kind::object) {
    for (bool first = true;; first = false) {
      ARDUN_ASSIGN(std::optional<std::string> key, next_key(first));
      if (!key) return {};
      ARDUN_TRY(skip_value());
    }
  }
  if (t.kind == Token::Kind::array) {
    for (bool first = true;; first = false) {
      ARDUN_ASSIGN(bool more, next_element(first));
      if (!more) return {};
      ARDUN_TRY(skip_value());
    }
  }
  return {};
}

Status Reader::skip_value() {
  ARDUN_ASSIGN(Token t, next_value_start());
  return skip_rest(t);
}

// To be called after the outermost value: in `1 2` the 1 reads without error and the 2 is refused
// only here.
Status Reader::finish() {
  skip_white_space();
  if (!at_end()) return fail_at_next(kTrailingCharacters);
  return {};
}

// ---- kinds ----

Result<std::string> TextKind::read(Reader& r, Token&& t) const {
  // The kinds receive a token that has already been read, so a mismatch is reported from the
  // position behind it, or behind the opening bracket of a container.
  if (t.kind != Token::Kind::string) return r.fail_invalid_type(t, expecting());
  return std::move(t.s);
}

Result<bool> BoolKind::read(Reader& r, Token&& t) const {
  if (t.kind != Token::Kind::boolean) return r.fail_invalid_type(t, expecting());
  return t.b;
}

Result<std::uint64_t> U64Kind::read(Reader& r, Token&& t) const {
  if (t.kind == Token::Kind::u64) return t.u;
  if (t.kind == Token::Kind::i64) {
    // read_number gives i64 only after a minus sign, so of its tokens just `-0` passes here. Other
    // negative numbers have the right type but the wrong value, and get that text.
    if (t.i >= 0) return static_cast<std::uint64_t>(t.i);
    return r.fail(invalid_value_text(describe(t), expecting()));
  }
  return r.fail_invalid_type(t, expecting());
}

Result<std::int64_t> I64Kind::read(Reader& r, Token&& t) const {
  if (t.kind == Token::Kind::i64) return t.i;
  if (t.kind == Token::Kind::u64) {
    // 9223372036854775807 is the last to pass; one more is a wrong value, not a wrong type.
    if (t.u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(t.u);
    return r.fail(invalid_value_text(describe(t), expecting()));
  }
  return r.fail_invalid_type(t, expecting());
}

Result<std::uint32_t> U32Kind::read(Reader& r, Token&& t) const {
  if (t.kind == Token::Kind::u64 || t.kind == Token::Kind::i64) {
    // An i64 from read_number is at most zero, so the lower bound is enough for it; a u64 passes
    // up to 4294967295.
    bool in_range = t.kind == Token::Kind::u64 ? t.u <= 0xFFFFFFFFull : t.i >= 0;
    if (!in_range) return r.fail(invalid_value_text(describe(t), expecting()));
    return static_cast<std::uint32_t>(t.kind == Token::Kind::u64 ? t.u : static_cast<std::uint64_t>(t.i));
  }
  return r.fail_invalid_type(t, expecting());
}

// Builds the tree recursively, no deeper than enter() allows. A repeated key overwrites the
// earlier value: `{"a":1,"a":2}` gives `{"a":2}`.
Result<Json> AnyKind::read(Reader& r, Token&& t) const {
  switch (t.kind) {
    case Token::Kind::null: return Json(nullptr);
    case Token::Kind::boolean: return Json(t.b);
    case Token::Kind::u64: return Json(t.u);
    case Token::Kind::i64: return Json(t.i);
    case Token::Kind::f64: return Json(t.f);
    case Token::Kind::string: return Json(std::move(t.s));
    case Token::Kind::object: {
      Json out = Json::object();
      for (bool first = true;; first = false) {
        ARDUN_ASSIGN(std::optional<std::string> key, r.next_key(first));
        if (!key) return out;
        ARDUN_ASSIGN(Token v, r.next_value_start());
        ARDUN_ASSIGN(Json value, read(r, std::move(v)));
        out[*key] = std::move(value);
      }
    }
    case Token::Kind::array: {
      Json out = Json::array();
      for (bool first = true;; first = false) {
        ARDUN_ASSIGN(bool more, r.next_element(first));
        if (!more) return out;
        ARDUN_ASSIGN(Token v, r.next_value_start());
        ARDUN_ASSIGN(Json value, read(r, std::move(v)));
        out.push_back(std::move(value));
      }
    }
  }
  return Json();
}

// Works as AnyKind does, but a repeated key fails at whatever depth, because the recursion stays
// in this class.
Result<Json> UniqueAnyKind::read(Reader& r, Token&& t) const {
  if (t.kind == Token::Kind::object) {
    Json out = Json::object();
    for (bool first = true;; first = false) {
      ARDUN_ASSIGN(std::optional<std::string> key, r.next_key(first));
      if (!key) return out;
      if (out.contains(*key)) return r.fail(duplicate_field_text(*key));
      ARDUN_ASSIGN(Token v, r.next_value_start());
      ARDUN_ASSIGN(Json value, read(r, std::move(v)));
      out[*key] = std::move(value);
    }
  }
  if (t.kind == Token::Kind::array) {
    Json out = Json::array();
    for (bool first = true;; first = false) {
      ARDUN_ASSIGN(bool more, r.next_element(first));
      if (!more) return out;
      ARDUN_ASSIGN(Token v, r.next_value_start());
      ARDUN_ASSIGN(Json value, read(r, std::move(v)));
      out.push_back(std::move(value));
    }
  }
  // Only scalars get here, so AnyKind never walks a container without the check.
  return AnyKind{}.read(r, std::move(t));
}

}  // namespace ardun::json
