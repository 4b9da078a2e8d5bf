/*
 * Implements the non-template helpers of the message reader. These build a message's key table
 * with its unknown-field error tail, refuse a value of the wrong kind, parse decimal integer texts
 * strictly with fixed refusal texts, and compose enumeration error texts. Readers for strings,
 * booleans and base64 bytes follow one pattern: peek the next kind, refuse a mismatch through
 * wrong_type, and only then consume the value.
 */
#include "proto/src/text_reader.hpp"

namespace kiv::proto::detail {
namespace {

// Fixed refusal texts from parse_signed and parse_unsigned; read_integer hands them to
// reader.error unchanged, so they are what the caller sees.
constexpr std::string_view kInvalidDigit = "invalid digit found in string";
constexpr std::string_view kEmpty = "cannot parse integer from empty string";
constexpr std::string_view kTooLarge = "number too large to fit in target type";
constexpr std::string_view kTooSmall = "number too small to fit in target type";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Takes ownership of the entries and builds the unknown-field tail once, chosen by entry count.
// For example, keys a, b, c give ", expected one of `a`, `b`, `c`". A field whose JSON name
// differs from its proto name has two entries, and both count and both are listed.
KeyTable make_key_table(std::vector<KeyEntry> entries) {
  KeyTable table{std::move(entries), {}};
  const auto& keys = table.entries;
  if (keys.empty()) {
    table.unknown_tail = ", there are no fields";
  } else if (keys.size() == 1) {
    table.unknown_tail = ", expected `" + std::string(keys[0].key) + "`";
  } else if (keys.size() == 2) {
    table.unknown_tail =
        ", expected `" + std::string(keys[0].key) + "` or `" + std::string(keys[1].key) + "`";
  } else {
    table.unknown_tail = ", expected one of ";
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (i != 0) table.unknown_tail.append(", ");
      table.unknown_tail.append("`").append(keys[i].key).append("`");
    }
  }
  return table;
}

// Arrays and objects are not consumed: the error is placed with error_at_next. Any other kind is
// first described by describe_value, and a failure there is passed on as the error. Otherwise the
// error is raised with reader.error.
std::unexpected<ReadError> wrong_type(Reader& reader, Kind kind, std::string_view expected) {
  if (kind == Kind::kArray || kind == Kind::kObject) {
    return std::unexpected(reader.error_at_next(
        json::invalid_type(kind == Kind::kArray ? "sequence" : "map", expected)));
  }
  auto found = json::describe_value(reader, kind);
  if (!found) return std::unexpected(found.error());
  return std::unexpected(reader.error(json::invalid_type(*found, expected)));
}

std::expected<std::int64_t, std::string> parse_signed(std::string_view text, std::int64_t min,
                                                      std::int64_t max) {
  // An empty text and a lone sign get different texts. For example, "" gives kEmpty, while "-" or
  // "+" gives kInvalidDigit.
  if (text.empty()) return std::unexpected(std::string(kEmpty));
  const bool negative = text.front() == '-';
  if (negative || text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::unexpected(std::string(kInvalidDigit));
  std::int64_t value = 0;
  for (const char c : text) {
    if (!is_digit(c)) return std::unexpected(std::string(kInvalidDigit));
    const int digit = c - '0';
    // Accumulate towards the sign so that the minimum itself fits.
    if (negative) {
      // The bound is checked before multiplying, so value never overflows. With min = -128, after
      // "12" value is -12. Digit 8 gives (-120)/10 = -12, which is not below, so -128 is accepted.
      // Digit 9 gives (-119)/10 = -11, and -12 < -11 is refused.
      if (value < (min + digit) / 10) return std::unexpected(std::string(kTooSmall));
      value = value * 10 - digit;
    } else {
      // With max = 127, after "12" value is 12. Digit 7 gives 120/10 = 12, so 127 is accepted.
      // Digit 8 gives 119/10 = 11, so it is refused.
      if (value > (max - digit) / 10) return std::unexpected(std::string(kTooLarge));
      value = value * 10 + digit;
    }
  }
  return value;
}

std::expected<std::uint64_t, std::string> parse_unsigned(std::string_view text, std::uint64_t max) {
  if (text.empty()) return std::unexpected(std::string(kEmpty));
  // Only '+' is stripped, so a leading '-' reaches the digit loop and is refused as an invalid
  // digit, even in "-0".
  if (text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::unexpected(std::string(kInvalidDigit));
  std::uint64_t value = 0;
  for (const char c : text) {
    if (!is_digit(c)) return std::unexpected(std::string(kInvalidDigit));
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (max - digit) / 10) return std::unexpected(std::string(kTooLarge));
    value = value * 10 + digit;
  }
  return value;
}

// An empty name list gives "one of: []".
std::string enum_expecting_text(std::span<const std::string_view> names) {
  std::string text = "one of: [";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0) text.append(", ");
    text.append("\"").append(names[i]).append("\"");
  }
  text.push_back(']');
  return text;
}

// With an empty name list the text ends right after "expected one of ".
std::string unknown_variant(std::string_view found, std::span<const std::string_view> names) {
  std::string text = "unknown variant `";
  text.append(found).append("`, expected one of ");
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0) text.append(", ");
    text.append("`").append(names[i]).append("`");
  }
  return text;
}

std::expected<std::string, ReadError> read_string(Reader& reader) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != Kind::kString) return wrong_type(reader, *kind, "a string");
  auto text = reader.read_string();
  if (!text) return std::unexpected(text.error());
  return std::string(*text);
}

// read_literal consumes the true or false token already peeked; the result comes from the peeked
// kind.
std::expected<bool, ReadError> read_bool(Reader& reader) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != Kind::kTrue && *kind != Kind::kFalse) return wrong_type(reader, *kind, "a boolean");
  if (auto ok = reader.read_literal(*kind); !ok) return std::unexpected(ok.error());
  return *kind == Kind::kTrue;
}

std::expected<Bytes, ReadError> read_bytes(Reader& reader) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != Kind::kString) return wrong_type(reader, *kind, "a base64 string");
  auto text = reader.read_string();
  if (!text) return std::unexpected(text.error());
  auto bytes = base::decode_base64(*text, base::Base64Alphabet::kStandard);
  // A text that stumbles on "-" or "_" is taken as URL-safe base64 instead.
  if (!bytes && bytes.error().kind == base::Base64Error::Kind::kInvalidSymbol &&
      (bytes.error().symbol == '-' || bytes.error().symbol == '_')) {
    bytes = base::decode_base64(*text, base::Base64Alphabet::kUrlSafe);
  }
  // Any failure other than the URL-safe retry case, or a failure of that retry, is reported at the
  // reader's position with the decoder's own text.
  if (!bytes) return std::unexpected(reader.error(bytes.error().text()));
  return std::move(*bytes);
}

}  // namespace kiv::proto::detail
