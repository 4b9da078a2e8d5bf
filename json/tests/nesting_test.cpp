/*
 * Checks nests_deeper_than with a limit of 3 against texts that need not be valid JSON, covering
 * brackets hidden inside strings and escaped quotes and backslashes.
 */
#include "json/src/nesting.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kiv::json {
namespace {

TEST(NestsDeeperThan, CountsOpenBracketsOutsideStrings) {
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  struct Case {
    const char* name;
    std::string text;
    bool too_deep;
  };
  // With the limit 3 a case is too deep once four brackets are open at once; "]]]][[[[" gets there
  // only because closers never drive the count below zero.
  const Case cases[] = {
      {"at the limit", nested(3), false},
      {"one beyond", nested(4), true},
      {"siblings do not add up", "[[[]],[[]],{\"a\":{}}]", false},
      {"brackets in strings", R"(["[[[[", "{{{{"])", false},
      {"an escaped quote keeps the string open", R"(["\"[[[[", 1])", false},
      {"an escaped backslash closes it", R"(["\\", [[[[]]]]])", true},
      {"unbalanced closers do not go below zero", "]]]][[[[", true},
      {"not JSON at all", "abc", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(nests_deeper_than(c.text, 3), c.too_deep);
  }
}

}  // namespace
}  // namespace kiv::json
