/*
 * Implements a strict pull reader over one JSON text: a caller peeks at the next value's kind,
 * then calls the matching read or begin method, and walks a container with next_member or
 * next_element until it returns false. The position, current line and line start live in the
 * reader, so every error carries a line and a byte column. Strings without escapes come back as
 * views into the text; escaped ones as views into scratch_, which the next escaped string
 * overwrites. Depth grows on entering a container, shrinks when it closes and is capped by
 * kMaxDepth.
 */
#include "json/src/reader.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <type_traits>

#include "base/src/utf8.hpp"
#include "json/src/text_out.hpp"

namespace kiv::json {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

/// Bytes that a string holds as they are: not the quote, the backslash, a control character or
/// the start of a multi-byte sequence (which is checked separately).
constexpr std::array<bool, 256> make_plain_table() {
  std::array<bool, 256> table{};
  // Only 0x20 to 0x7F, less the quote and backslash, are marked plain; control bytes and every
  // byte from 0x80 stay false, so the scan stops on them.
  for (int b = 0x20; b < 0x80; ++b) table[static_cast<std::size_t>(b)] = b != '"' && b != '\\';
  return table;
}

constexpr std::array<bool, 256> kPlain = make_plain_table();

// A byte that is not a hex digit gives -1, which read_hex4 turns into "invalid escape".
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// Whether a double that from_chars found out of range overflowed (else it underflowed):
/// decided by the decimal exponent of the first significant digit.
bool overflows(std::string_view token) {
  // Computes the decimal exponent of the first non-zero digit: for "1e400" that is 1-1-0+400 =
  // 400, an overflow; for "0.0001e-320" it is 1-1-4-320 = -324, an underflow.
  std::size_t i = 0;
  if (i < token.size() && token[i] == '-') ++i;
  long long int_digits = 0;
  long long first_significant = -1;  // index among all mantissa digits
  long long index = 0;
  for (; i < token.size() && is_digit(token[i]); ++i, ++index, ++int_digits) {
    if (first_significant < 0 && token[i] != '0') first_significant = index;
  }
  if (i < token.size() && token[i] == '.') {
    for (++i; i < token.size() && is_digit(token[i]); ++i, ++index) {
      if (first_significant < 0 && token[i] != '0') first_significant = index;
    }
  }
  long long exponent = 0;
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
    for (; i < token.size(); ++i) {
      // Stopping the accumulation keeps an exponent of thousands of digits from overflowing long
      // long; an exponent that large already decides the sign of the sum.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (token[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return int_digits - 1 - first_significant + exponent >= 0;
}

}  // namespace

Error Reader::error(std::string message) const {
  // The column counts the bytes of the current line already consumed.
  return Error{std::move(message), line_, pos_ - line_start_};
}

Error Reader::error_at_next(std::string message) const {
  // Counts the offending byte too, so an error at the 'x' of "[x" has column 2; at the end there
  // is no byte to count.
  const std::size_t column = (at_end() ? pos_ : pos_ + 1) - line_start_;
  return Error{std::move(message), line_, column};
}

// Only the four JSON white-space bytes are skipped; a newline bumps the line and moves
// line_start_, so columns restart on the new line.
void Reader::skip_white_space() {
  while (!at_end()) {
    const char c = next_char();
    if (c == '\n') {
      ++pos_;
      ++line_;
      line_start_ = pos_;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      ++pos_;
    } else {
      return;
    }
  }
}

// The kind is chosen from the first byte alone and nothing is consumed, so the caller's read
// method still sees that byte.
std::expected<Kind, Error> Reader::peek() {
  skip_white_space();
  if (at_end()) return std::unexpected(error("EOF while parsing a value"));
  switch (next_char()) {
    case '{': return Kind::kObject;
    case '[': return Kind::kArray;
    case '"': return Kind::kString;
    case 't': return Kind::kTrue;
    case 'f': return Kind::kFalse;
    case 'n': return Kind::kNull;
    case '-': return Kind::kNumber;
    default:
      if (is_digit(next_char())) return Kind::kNumber;
      return std::unexpected(error_at_next("expected value"));
  }
}

// Precondition: peek returned this kind and the position is on its first letter. Only the word's
// own letters are checked, so "trueX" passes here and the 'X' is left for the next step to refuse.
std::expected<void, Error> Reader::read_literal(Kind kind) {
  const std::string_view word = kind == Kind::kTrue    ? "true"
                                : kind == Kind::kFalse ? "false"
                                                       : "null";
  ++pos_;  // the first letter was seen by peek()
  for (std::size_t i = 1; i < word.size(); ++i) {
    if (at_end()) return std::unexpected(error("EOF while parsing a value"));
    if (next_char() != word[i]) return std::unexpected(error_at_next("expected ident"));
    ++pos_;
  }
  return {};
}

std::expected<char32_t, Error> Reader::read_hex4() {
  char32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    if (at_end()) return std::unexpected(error("EOF while parsing a string"));
    const int digit = hex_value(next_char());
    if (digit < 0) return std::unexpected(error_at_next("invalid escape"));
    ++pos_;
    // Digits accumulate most significant first: "00e9" gives 0xE9.
    value = value * 16 + static_cast<char32_t>(digit);
  }
  return value;
}

std::expected<void, Error> Reader::read_escape() {
  // The backslash is consumed.
  if (at_end()) return std::unexpected(error("EOF while parsing a string"));
  const char c = next_char();
  char plain = 0;
  switch (c) {
    case '"': plain = '"'; break;
    case '\\': plain = '\\'; break;
    case '/': plain = '/'; break;
    case 'b': plain = '\b'; break;
    case 'f': plain = '\f'; break;
    case 'n': plain = '\n'; break;
    case 'r': plain = '\r'; break;
    case 't': plain = '\t'; break;
    case 'u': break;
    default: return std::unexpected(error_at_next("invalid escape"));
  }
  ++pos_;
  if (plain != 0) {
    scratch_.push_back(plain);
    return {};
  }
  auto unit = read_hex4();
  if (!unit) return std::unexpected(unit.error());
  char32_t code_point = *unit;
  if (code_point >= 0xDC00 && code_point <= 0xDFFF) {
    return std::unexpected(error("lone leading surrogate in hex escape"));
  }
  if (code_point >= 0xD800 && code_point <= 0xDBFF) {
    for (const char expected : {'\\', 'u'}) {
      if (at_end()) return std::unexpected(error("EOF while parsing a string"));
      if (next_char() != expected) {
        return std::unexpected(error_at_next("unexpected end of hex escape"));
      }
      ++pos_;
    }
    auto low = read_hex4();
    if (!low) return std::unexpected(low.error());
    if (*low < 0xDC00 || *low > 0xDFFF) {
      return std::unexpected(error("lone leading surrogate in hex escape"));
    }
    code_point = 0x10000 + ((code_point - 0xD800) << 10) + (*low - 0xDC00);
  }
  base::append_utf8(scratch_, code_point);
  return {};
}

std::expected<std::string_view, Error> Reader::read_string() {
  // Precondition: the position is on the opening quote.
  ++pos_;  // the opening quote
  const std::size_t start = pos_;
  bool escaped = false;
  while (true) {
    // Copy-free scan of the plain bytes.
    std::size_t i = pos_;
    while (i < text_.size() && kPlain[static_cast<unsigned char>(text_[i])]) ++i;
    // Until the first backslash the plain run is only skipped over; after it, each run is copied
    // into scratch_.
    if (escaped) scratch_.append(text_.data() + pos_, i - pos_);
    pos_ = i;
    if (at_end()) return std::unexpected(error("EOF while parsing a string"));
    const auto b = static_cast<unsigned char>(next_char());
    if (b == '"') {
      ++pos_;
      if (escaped) return std::string_view(scratch_);
      // The view excludes both quotes and points into the text itself.
      return text_.substr(start, pos_ - 1 - start);
    }
    if (b < 0x20) {
      return std::unexpected(
          error_at_next("control character (\\u0000-\\u001F) found while parsing a string"));
    }
    if (b >= 0x80) {
      // A length of zero means the bytes at pos_ are not a valid UTF-8 sequence; a valid one is
      // taken whole.
      const std::size_t length = base::utf8_sequence_length(text_, pos_);
      if (length == 0) return std::unexpected(error_at_next("invalid unicode code point"));
      if (escaped) scratch_.append(text_.data() + pos_, length);
      pos_ += length;
      continue;
    }
    // A backslash: from here on the text is built in scratch_.
    if (!escaped) {
      escaped = true;
      // The bytes since the opening quote are copied once, so scratch_ holds the whole string
      // built so far.
      scratch_.assign(text_.data() + start, pos_ - start);
    }
    ++pos_;
    if (auto ok = read_escape(); !ok) return std::unexpected(ok.error());
  }
}

std::expected<void, Error> Reader::read_digits() {
  // At least one digit is required, so "1." and "1e" are refused.
  if (at_end()) return std::unexpected(error("EOF while parsing a value"));
  if (!is_digit(next_char())) return std::unexpected(error_at_next("invalid number"));
  while (!at_end() && is_digit(next_char())) ++pos_;
  return {};
}

// A value from_chars reports out of range is refused if it overflowed; an underflow becomes zero
// carrying the token's sign.
std::expected<double, Error> Reader::to_double(std::string_view token, bool negative) const {
  double value = 0;
  // The grammar was checked above; from_chars reads the leading "-" itself.
  const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    if (overflows(token)) return std::unexpected(error("number out of range"));
    return negative ? -0.0 : 0.0;
  }
  return value;
}

// Follows the JSON grammar: an optional '-', then '0' alone or a run of digits, then an optional
// fraction and exponent. An integer token that fits int64 gives int64; a non-negative one above
// the int64 maximum but within uint64 gives uint64; anything wider, and every fraction or
// exponent, becomes a double.
std::expected<Number, Error> Reader::read_number() {
  const std::size_t start = pos_;
  const bool negative = next_char() == '-';
  if (negative) ++pos_;
  if (at_end()) return std::unexpected(error("EOF while parsing a value"));
  if (next_char() == '0') {
    ++pos_;
    // A leading zero followed by another digit, as in "01", is refused.
    if (!at_end() && is_digit(next_char())) return std::unexpected(error_at_next("invalid number"));
  } else if (auto ok = read_digits(); !ok) {
    return std::unexpected(ok.error());
  }
  bool integer = true;
  if (!at_end() && next_char() == '.') {
    integer = false;
    ++pos_;
    if (auto ok = read_digits(); !ok) return std::unexpected(ok.error());
  }
  if (!at_end() && (next_char() == 'e' || next_char() == 'E')) {
    integer = false;
    ++pos_;
    if (!at_end() && (next_char() == '+' || next_char() == '-')) ++pos_;
    if (auto ok = read_digits(); !ok) return std::unexpected(ok.error());
  }
  const std::string_view token = text_.substr(start, pos_ - start);
  if (integer) {
    const char* first = token.data();
    const char* last = token.data() + token.size();
    if (negative) {
      std::int64_t value = 0;
      // A zero result is left out so that "-0" keeps its sign as a double instead of becoming
      // integer 0.
      if (std::from_chars(first, last, value).ec == std::errc() && value != 0) {
        return Number{value};
      }
      if (token == "-0") return Number{-0.0};
    } else {
      std::uint64_t value = 0;
      if (std::from_chars(first, last, value).ec == std::errc()) {
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          return Number{static_cast<std::int64_t>(value)};
        }
        return Number{value};
      }
    }
  }
  // Integers too wide for both integer types, such as "18446744073709551616", fall through to a
  // double.
  auto value = to_double(token, negative);
  if (!value) return std::unexpected(value.error());
  return Number{*value};
}

std::expected<void, Error> Reader::enter() {
  // The limit is checked before the bracket is consumed, so the error column counts that bracket.
  if (depth_ >= kMaxDepth) return std::unexpected(error_at_next("recursion limit exceeded"));
  ++depth_;
  ++pos_;
  return {};
}

std::expected<void, Error> Reader::begin_object() { return enter(); }
// Arrays and objects share one depth counter.
std::expected<void, Error> Reader::begin_array() { return enter(); }

// Returns false after consuming the closing bracket, which also lowers the depth, and true when a
// value follows. The first call accepts the close at once, so "[]" is empty; later calls need a
// comma, and a comma followed by the close, as in "[1,]", is refused as a trailing comma.
std::expected<bool, Error> Reader::next_item(bool first, const Container& container) {
  skip_white_space();
  if (at_end()) return std::unexpected(error(std::string(container.eof_text)));
  if (next_char() == container.close) {
    ++pos_;
    --depth_;
    return false;
  }
  if (!first) {
    if (next_char() != ',')
      return std::unexpected(error_at_next(std::string(container.separator_text)));
    ++pos_;
    skip_white_space();
    if (at_end()) return std::unexpected(error("EOF while parsing a value"));
    if (next_char() == container.close) return std::unexpected(error_at_next("trailing comma"));
  }
  return true;
}

std::expected<bool, Error> Reader::next_member(bool first) {
  static constexpr Container kObject{'}', "EOF while parsing an object", "expected `,` or `}`"};
  auto more = next_item(first, kObject);
  // On true the next byte must open a string, since an object key can be nothing else.
  if (more && *more && next_char() != '"') {
    return std::unexpected(error_at_next("key must be a string"));
  }
  return more;
}

std::expected<bool, Error> Reader::next_element(bool first) {
  static constexpr Container kArray{']', "EOF while parsing a list", "expected `,` or `]`"};
  return next_item(first, kArray);
}

std::expected<void, Error> Reader::read_colon() {
  skip_white_space();
  if (at_end()) return std::unexpected(error("EOF while parsing an object"));
  if (next_char() != ':') return std::unexpected(error_at_next("expected `:`"));
  ++pos_;
  return {};
}

// Recursion follows the nesting, and the depth cap in enter bounds how deep it goes.
std::expected<void, Error> Reader::skip_value() {
  auto kind = peek();
  if (!kind) return std::unexpected(kind.error());
  switch (*kind) {
    case Kind::kString: {
      auto text = read_string();
      if (!text) return std::unexpected(text.error());
      return {};
    }
    case Kind::kNumber: {
      auto number = read_number();
      if (!number) return std::unexpected(number.error());
      return {};
    }
    case Kind::kTrue:
    case Kind::kFalse:
    case Kind::kNull: return read_literal(*kind);
    case Kind::kArray: {
      if (auto ok = begin_array(); !ok) return ok;
      for (bool first = true;; first = false) {
        auto more = next_element(first);
        if (!more) return std::unexpected(more.error());
        if (!*more) return {};
        if (auto ok = skip_value(); !ok) return ok;
      }
    }
    case Kind::kObject: {
      if (auto ok = begin_object(); !ok) return ok;
      for (bool first = true;; first = false) {
        auto more = next_member(first);
        if (!more) return std::unexpected(more.error());
        if (!*more) return {};
        if (auto key = read_key(); !key) return std::unexpected(key.error());
        if (auto ok = read_colon(); !ok) return ok;
        if (auto ok = skip_value(); !ok) return ok;
      }
    }
  }
  return {};
}

std::expected<void, Error> Reader::finish() {
  skip_white_space();
  // After the top-level value only white space may remain.
  if (!at_end()) return std::unexpected(error_at_next("trailing characters"));
  return {};
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  // Joins its two parts into "invalid type: {found}, expected {expected}".
  std::string text = "invalid type: ";
  text.append(found);
  text.append(", expected ");
  text.append(expected);
  return text;
}

// Gives "integer `…`" for the integer alternatives and "floating point `…`" for a double; the
// constexpr branch keeps the double case out of the integer path at compile time, since get_if
// already handled it.
std::string describe_number(const Number& number) {
  std::string text;
  if (const auto* d = std::get_if<double>(&number.value)) {
    text = "floating point `";
    append_double(text, *d);
  } else {
    text = "integer `";
    std::visit(
        [&](auto v) {
          if constexpr (!std::is_same_v<decltype(v), double>) append_integer(text, v);
        },
        number.value);
  }
  text.push_back('`');
  return text;
}

std::string describe_string(std::string_view value) {
  std::string text = "string ";
  append_debug_string(text, value);
  return text;
}

// Scalars are consumed as they are described, but an array or object is only named, so the reader
// is still on its opening bracket afterwards.
std::expected<std::string, Error> describe_value(Reader& reader, Kind kind) {
  switch (kind) {
    case Kind::kArray: return std::string("sequence");
    case Kind::kObject: return std::string("map");
    case Kind::kString: {
      auto text = reader.read_string();
      if (!text) return std::unexpected(text.error());
      return describe_string(*text);
    }
    case Kind::kNumber: {
      auto number = reader.read_number();
      if (!number) return std::unexpected(number.error());
      return describe_number(*number);
    }
    case Kind::kNull:
    case Kind::kTrue:
    case Kind::kFalse:
      if (auto ok = reader.read_literal(kind); !ok) return std::unexpected(ok.error());
      break;
  }
  // The literal has been consumed above, so only its description remains.
  return std::string(kind == Kind::kNull   ? "null"
                     : kind == Kind::kTrue ? "boolean `true`"
                                           : "boolean `false`");
}

}  // namespace kiv::json
