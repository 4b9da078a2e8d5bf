/*
 * Tests the reader by echoing whole documents into a canonical text and comparing that, or the
 * error text with its line and column, against expected strings. echo_value and echo_members
 * recurse through the same peek, begin, next and read calls a real caller makes, and render
 * numbers through describe_number so each case shows whether an integer or a double was read.
 * Further tests drive skip_value and the nesting limit directly.
 */
#include "json/src/reader.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "json/src/text_out.hpp"

namespace kiv::json {
namespace {

// Reads one whole document, turning it into a compact canonical text (or the error text).
std::expected<std::string, Error> echo_value(Reader& reader);

// Runs after begin_object, rendering members as key:value until next_member reports the closing
// brace.
std::expected<std::string, Error> echo_members(Reader& reader) {
  std::string out = "{";
  for (bool first = true;; first = false) {
    auto more = reader.next_member(first);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    auto key = reader.read_key();
    if (!key) return std::unexpected(key.error());
    // The comma is written only once a key follows, so an empty object or the end of the last
    // member leaves none.
    if (!first) out.push_back(',');
    // The key is rendered before read_colon because its view lives only until the next read.
    append_string(out, *key);
    if (auto ok = reader.read_colon(); !ok) return std::unexpected(ok.error());
    auto value = echo_value(reader);
    if (!value) return value;
    out += ":" + *value;
  }
  return out + "}";
}

std::expected<std::string, Error> echo_value(Reader& reader) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(kind.error());
  switch (*kind) {
    case Kind::kObject:
      if (auto ok = reader.begin_object(); !ok) return std::unexpected(ok.error());
      return echo_members(reader);
    case Kind::kArray: {
      if (auto ok = reader.begin_array(); !ok) return std::unexpected(ok.error());
      std::string out = "[";
      for (bool first = true;; first = false) {
        auto more = reader.next_element(first);
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        auto value = echo_value(reader);
        if (!value) return value;
        // first is still true for the first element, so no comma precedes it.
        out += (first ? "" : ",") + *value;
      }
      return out + "]";
    }
    case Kind::kString: {
      auto text = reader.read_string();
      if (!text) return std::unexpected(text.error());
      std::string out;
      append_string(out, *text);
      return out;
    }
    case Kind::kNumber: {
      auto number = reader.read_number();
      if (!number) return std::unexpected(number.error());
      // describe_number names the type, so "1" echoes as integer `1` and "1e3" as floating point
      // `1000.0`.
      return describe_number(*number);
    }
    // Only the three literals remain here, each named once the reader has confirmed it.
    default:
      if (auto ok = reader.read_literal(*kind); !ok) return std::unexpected(ok.error());
      return std::string(*kind == Kind::kTrue ? "true" : *kind == Kind::kFalse ? "false" : "null");
  }
}

// Returns the error text when reading or finish fails, so one string compares both outcomes.
std::string read_document(std::string_view text) {
  Reader reader(text);
  auto value = echo_value(reader);
  if (!value) return value.error().text();
  if (auto ok = reader.finish(); !ok) return ok.error().text();
  return *value;
}

TEST(JsonReader, SyntaxErrorsCarryTheirTextAndColumn) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  ", "EOF while parsing a value at line 1 column 2"},
      {"x", "expected value at line 1 column 1"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"fals", "EOF while parsing a value at line 1 column 4"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":1 \"b\"}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"{\"a\":1,2}", "key must be a string at line 1 column 8"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"\"ab", "EOF while parsing a string at line 1 column 3"},
      {"\"a\x01\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}\n\n  x", "trailing characters at line 3 column 3"},
      {"[\n1,\n]", "trailing comma at line 3 column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_document(c.text), c.expected);
  }
}

TEST(JsonReader, ReadsValues) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  // 2^64 and anything below -2^63 leave the integer range and become doubles, "-0" reads as a
  // double, and underflow such as 1e-400 reads as 0.0 while 1e400 is refused.
  const Case cases[] = {
      {" {\"a\" : [1, -2, true, null, \"x\"]} ",
       R"({"a":[integer `1`,integer `-2`,true,null,"x"]})"},
      {R"("\u00e9\ud83d\ude00\/\b\f\n\r\t\"\\")", "\"é😀/\\b\\f\\n\\r\\t\\\"\\\\\""},
      {"\"\\u0000\"", "\"\\u0000\""},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"18446744073709551616", "floating point `1.8446744073709552e19`"},
      {"-9223372036854775808", "integer `-9223372036854775808`"},
      {"-9223372036854775809", "floating point `-9.223372036854776e18`"},
      {"-0", "floating point `-0.0`"},
      {"12.0", "floating point `12.0`"},
      {"1e3", "floating point `1000.0`"},
      {"1e-400", "floating point `0.0`"},
      {"0e999999999999999999", "floating point `0.0`"},
      {"0.000001e-400", "floating point `0.0`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_document(c.text), c.expected);
  }
}

std::string nested(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

TEST(JsonReader, NestingStopsAt127Levels) {
  // Only the prefix is compared, since the echo of 127 levels is long.
  EXPECT_EQ(read_document(nested(127)).substr(0, 2), "[[");
  // The 128th "[" counts as read when it is refused, hence column 128.
  EXPECT_EQ(read_document(nested(128)), "recursion limit exceeded at line 1 column 128");
  // Levels that were left again do not count.
  EXPECT_EQ(read_document("[" + nested(126) + "," + nested(126) + "]").substr(0, 2), "[[");
}

TEST(JsonReader, SkipValueReadsAWholeValue) {
  // After the array is skipped only white space and 7 remain, so peek must report a number.
  Reader reader(R"([{"a":[1,{"b":"\n"}]},2] 7)");
  ASSERT_TRUE(reader.skip_value());
  auto kind = reader.peek();
  ASSERT_TRUE(kind);
  EXPECT_EQ(*kind, Kind::kNumber);
  // The missing colon is found at byte 15, the 2 after the key, which counts as read when the
  // error is raised.
  Reader broken(R"([{"a":[1,{"b" 2}]}])");
  auto result = broken.skip_value();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "expected `:` at line 1 column 15");
}

}  // namespace
}  // namespace kiv::json
