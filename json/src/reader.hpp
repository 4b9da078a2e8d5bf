#pragma once
// The strict pull reader of JSON text: one token at a time, exact error texts and positions.
//
// Callers peek at the kind of the next value and then read it with the matching call. Every
// error carries the line and the column (bytes of the line read so far) where it was raised.
//
//   Reader reader(text);
//   auto kind = reader.peek();                        // skips white space
//   if (*kind != Kind::kObject) return refuse(...);   // describe_value() names what was found
//   reader.begin_object();
//   for (bool first = true; *reader.next_member(first); first = false) {
//     auto key = reader.read_key();                   // errors about the key use its position
//     reader.read_colon();
//     ... read the value, or reader.skip_value() ...
//   }
//   reader.finish();                                  // "trailing characters"
//
// (each call returns std::expected; the sketch leaves out the checks).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "json/src/error.hpp"

namespace kiv::json {

/// The kind of a JSON value, told by its first character.
enum class Kind { kObject, kArray, kString, kNumber, kTrue, kFalse, kNull };

/// A JSON number as read: an integer when it has neither a fraction nor an exponent and lies from
/// -2^63 to 2^64-1 (uint64 only above the int64 range), otherwise a double ("-0" included).
struct Number {
  std::variant<std::int64_t, std::uint64_t, double> value;
  bool is_integer() const { return !std::holds_alternative<double>(value); }
  bool operator==(const Number&) const = default;
};

/// Arrays and objects nest at most this deep; opening one more level is refused.
inline constexpr std::size_t kMaxDepth = 127;

/// Reads one JSON text token by token. It keeps a view of the text, which must outlive it.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  /// Skips white space and tells what kind of value comes next.
  std::expected<Kind, Error> peek();

  /// Reads the literal true, false or null announced by peek().
  std::expected<void, Error> read_literal(Kind kind);
  /// Reads a string with its escapes resolved; the view lives until the next read.
  std::expected<std::string_view, Error> read_string();
  std::expected<Number, Error> read_number();

  /// Consumes "{" and enters one nesting level.
  std::expected<void, Error> begin_object();
  /// Moves to the next member of the object: true when a key follows, false when "}" ended the
  /// object (and left its level). `first` tells whether no member was read yet.
  std::expected<bool, Error> next_member(bool first);
  /// Reads a member's key (the reader stands at its opening quote).
  std::expected<std::string_view, Error> read_key() { return read_string(); }
  /// Consumes the ":" after a key.
  std::expected<void, Error> read_colon();

  /// Consumes "[" and enters one nesting level.
  std::expected<void, Error> begin_array();
  /// Like next_member for arrays: true when an element follows, false when "]" ended the array.
  std::expected<bool, Error> next_element(bool first);

  /// Reads one whole value of any kind and drops it.
  std::expected<void, Error> skip_value();

  /// Requires that nothing but white space remains ("trailing characters").
  std::expected<void, Error> finish();

  /// An error raised now: the bytes read so far give its column.
  Error error(std::string message) const;
  /// An error about the next character, which counts as read.
  Error error_at_next(std::string message) const;

 private:
  void skip_white_space();
  bool at_end() const { return pos_ >= text_.size(); }
  char next_char() const { return text_[pos_]; }
  /// The closing bracket of an array or object and its texts for the end and a missing ",".
  struct Container {
    char close;
    std::string_view eof_text;
    std::string_view separator_text;
  };
  std::expected<bool, Error> next_item(bool first, const Container& container);
  std::expected<void, Error> enter();
  std::expected<void, Error> read_escape();
  std::expected<char32_t, Error> read_hex4();
  std::expected<void, Error> read_digits();
  std::expected<double, Error> to_double(std::string_view token, bool negative) const;

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t line_start_ = 0;
  std::size_t depth_ = 0;
  std::string scratch_;  // unescaped text of the last string that held escapes
};

/// "invalid type: {found}, expected {expected}".
std::string invalid_type(std::string_view found, std::string_view expected);
/// "integer `5`" or "floating point `1000.0`": a number as type errors name it.
std::string describe_number(const Number& number);
/// "string \"x\"": a string as type errors name it.
std::string describe_string(std::string_view text);
/// Names the value that peek() announced as type errors do ("null", "boolean `true`", a number or
/// a string), reading it through; an array or an object is named "sequence" or "map" unread.
std::expected<std::string, Error> describe_value(Reader& reader, Kind kind);

}  // namespace kiv::json
