/*
 * Tests parse_value: every kind of value and the integer extremes reach nlohmann::json with their
 * types, anything other than one complete document is refused, and nesting stops at kMaxDepth.
 */
#include "json/src/value.hpp"

#include <string>

#include <gtest/gtest.h>

namespace kiv::json {
namespace {

TEST(ParseValue, KeepsEveryKindAndExactIntegers) {
  auto value =
      parse_value(R"( {"s":"a\u00e9\n","i":-9223372036854775808,"u":18446744073709551615,"d":1.5,)"
                  R"("t":true,"f":false,"n":null,"a":[1,[2,{}]],"o":{"k":"v"}} )");
  ASSERT_TRUE(value.has_value()) << value.error().text();
  EXPECT_EQ((*value)["s"], "a\xc3\xa9\n");
  EXPECT_EQ((*value)["i"].get<std::int64_t>(), INT64_MIN);
  // 18446744073709551615 lies above the int64 range, so it must arrive as an unsigned integer, not
  // a double.
  EXPECT_TRUE((*value)["u"].is_number_unsigned());
  EXPECT_EQ((*value)["u"].get<std::uint64_t>(), UINT64_MAX);
  EXPECT_TRUE((*value)["d"].is_number_float());
  EXPECT_EQ((*value)["a"].dump(), "[1,[2,{}]]");
  EXPECT_EQ((*value)["o"].dump(), R"({"k":"v"})");
  EXPECT_TRUE((*value)["n"].is_null());
  EXPECT_EQ((*value)["t"], true);
  EXPECT_EQ((*value)["f"], false);
}

TEST(ParseValue, RefusesWhatIsNotOneDocument) {
  const char* cases[] = {"", "  ", "{", "[1,]", "{} {}", "<html>", "nul", "\"open"};
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_value(text).has_value());
  }
}

// A document nested a hundred thousand levels deep once recursed the parser off the stack.
TEST(ParseValue, RefusesNestingBeyondTheLimitWithoutRecursingDeep) {
  std::string at_limit = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  EXPECT_TRUE(parse_value(at_limit).has_value());
  std::string over = std::string(kMaxDepth + 1, '[') + std::string(kMaxDepth + 1, ']');
  EXPECT_FALSE(parse_value(over).has_value());
  // The brackets never close, yet the error is the nesting limit rather than EOF, because level
  // 128 is refused before the end of the text is reached.
  std::string deep(100000, '[');
  auto refused = parse_value(deep);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "recursion limit exceeded");
}

}  // namespace
}  // namespace kiv::json
