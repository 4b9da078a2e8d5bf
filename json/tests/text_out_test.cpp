/*
 * Tests the JSON text writers: fixed double layouts at each branch boundary, bit-exact round trips
 * of random doubles, the escape sets of both string writers and the integer extremes.
 */
#include "json/src/text_out.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace kiv::json {
namespace {

std::string format_double(double value) {
  std::string out;
  append_double(out, value);
  return out;
}

TEST(JsonTextOut, DoublesUseTheShortestRoundTripLayout) {
  struct Case {
    double value;
    std::string_view text;
  };
  // 1e15 and 1e16 sit on either side of the 16-digit plain limit, and 0.00001 and 1e-6 on either
  // side of the switch to the exponent form for small numbers.
  const Case cases[] = {
      {3.0, "3.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1e300, "1e300"},
      {1.5e-7, "1.5e-7"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {1e-6, "1e-6"},
      {0.1, "0.1"},
      {123.456, "123.456"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.25e16, "1.25e16"},
      {-2.5, "-2.5"},
      {9007199254740991.0, "9007199254740991.0"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_double(c.value), c.text);
  }
}

TEST(JsonTextOut, DoublesReadBackExactly) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    // Random 64-bit patterns taken as doubles reach subnormals and extreme exponents; the fixed
    // seed keeps runs repeatable.
    const std::uint64_t bits = rng();
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    // append_double requires a finite value, so infinities and NaNs are skipped.
    if (!std::isfinite(value)) continue;
    const std::string text = format_double(value);
    double back = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(result.ec, std::errc()) << text;
    // memcmp compares bits, so a sign lost on a zero fails here where == would pass.
    ASSERT_EQ(std::memcmp(&back, &value, sizeof value), 0) << text;
    // A dot or an exponent must appear so the text reads back as a floating-point number.
    ASSERT_TRUE(text.find_first_of(".e") != std::string::npos) << text;
  }
}

TEST(JsonTextOut, StringsEscapeOnlyWhatJsonNeeds) {
  struct Case {
    std::string_view raw;
    std::string_view text;
  };
  // DEL stays raw in JSON, unlike in debug strings, and the ill-formed byte becomes the three
  // bytes of U+FFFD.
  const Case cases[] = {
      {"a\nb\"c\\d", R"("a\nb\"c\\d")"},
      {std::string_view("\x01\x1b\x7f", 3), "\"\\u0001\\u001b\x7f\""},
      {"\b\f\r\t", R"("\b\f\r\t")"},
      {"é/", "\"é/\""},
      {std::string_view("\0", 1), R"("\u0000")"},
      {"bad\xff", "\"bad\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    std::string out;
    append_string(out, c.raw);
    EXPECT_EQ(out, c.text);
  }
}

TEST(JsonTextOut, DebugStringsEscapeLikeDiagnostics) {
  std::string out;
  // The length is given because the text holds a NUL byte; its 11 bytes end with the two of é.
  append_debug_string(out, std::string_view("a\0\t\n\r\"\\\x1b\x7f"
                                            "é",
                                            11));
  EXPECT_EQ(out, R"("a\0\t\n\r\"\\\u{1b}\u{7f}é")");
}

TEST(JsonTextOut, IntegersCoverTheirRange) {
  std::string out;
  append_integer(out, std::numeric_limits<std::int64_t>::min());
  out.push_back(' ');
  append_integer(out, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(out, "-9223372036854775808 18446744073709551615");
}

}  // namespace
}  // namespace kiv::json
