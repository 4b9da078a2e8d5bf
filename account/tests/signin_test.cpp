/*
 * Tests two readers of sign-in input: parse_signin_link, which finds a code in a pasted link or in
 * bare text, and member_as_integer, which reads a 64-bit integer member given as a number or a
 * digit string.
 */
#include "account/src/signin.hpp"

#include <gtest/gtest.h>

namespace kiv::account {
namespace {

TEST(ParseSigninLink, FindsTheCodeInLinksAndBareCodes) {
  struct Case {
    const char* pasted;
    std::optional<std::string> code;
  };
  // The cases expect the signin query value or a trimmed bare code, starting "kivs_", at least 11
  // characters of letters, digits, hyphens and underscores. In a link the code ends at "&", "#" or
  // a space, while a bare code with any other character is refused whole.
  const Case cases[] = {
      {"https://app.example/signin?signin=kivs_abc123XYZ&next=/", "kivs_abc123XYZ"},
      {"https://app.example/?signin=kivs_abc-123_x#frag", "kivs_abc-123_x"},
      {"  kivs_abcdefgh  \n", "kivs_abcdefgh"},
      {"https://app.example/?a=1&signin=kivs_abcdef done", "kivs_abcdef"},
      {"kivs_abcdef", "kivs_abcdef"},    // 11 characters: the shortest code
      {"kivs_abcde", std::nullopt},      // 10 characters
      {"kivs_abc.defgh", std::nullopt},  // a full stop
      {"https://app.example/?signin=", std::nullopt},
      {"https://app.example/?token=kivs_abcdefgh", std::nullopt},
      {"kivx_abcdefgh", std::nullopt},
      {"", std::nullopt},
      {"kivs_abcdéfgh", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pasted);
    EXPECT_EQ(parse_signin_link(c.pasted), c.code);
  }
}

TEST(MemberAsInteger, TakesIntegersAndDigitStringsInRange) {
  struct Case {
    const char* document;
    std::optional<std::int64_t> value;
  };
  // A digit string may carry one leading sign. Blanks, trailing text, an empty or sign-only
  // string, fractions, null, a missing member, a non-object and values outside int64 all give
  // nothing.
  const Case cases[] = {
      {R"({"n":600000})", 600000},
      {R"({"n":"600000"})", 600000},
      {R"({"n":"+7"})", 7},
      {R"({"n":"-60000"})", -60000},
      {R"({"n":-60000})", -60000},
      {R"({"n":"9223372036854775807"})", INT64_MAX},
      {R"({"n":"-9223372036854775808"})", INT64_MIN},
      {R"({"n":"9223372036854775808"})", std::nullopt},
      {R"({"n":9223372036854775808})", std::nullopt},
      {R"({"n":1.5})", std::nullopt},
      {R"({"n":null})", std::nullopt},
      {R"({"n":""})", std::nullopt},
      {R"({"n":"-"})", std::nullopt},
      {R"({"n":"+-5"})", std::nullopt},
      {R"({"n":" 5"})", std::nullopt},
      {R"({"n":"5x"})", std::nullopt},
      {R"({"m":5})", std::nullopt},
      {R"([5])", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    EXPECT_EQ(member_as_integer(nlohmann::json::parse(c.document), "n"), c.value);
  }
}

}  // namespace
}  // namespace kiv::account
