/*
 * Tests parsing, ordering and the text checks of release versions. parse_version reads
 * major.minor.patch with at most one lowercase v and surrounding whitespace, splits pre-release
 * identifiers on dots, and drops build metadata. compare_versions ranks parsed versions by
 * semantic-version precedence. strip_v and has_plain_build_metadata work on version text directly.
 */
#include <gtest/gtest.h>

#include "update/src/version.hpp"

namespace kiv::update {
namespace {

TEST(Version, ParsesCoreNumbersAndPreReleaseIdentifiers) {
  struct Case {
    std::string text;
    std::optional<ReleaseVersion> version;
  };
  // Leading zeros are accepted, so 007 reads as 7. Core numbers fit u64, so 18446744073709551615
  // (2^64 − 1) parses and one more is refused. Build metadata is dropped even when it is empty or
  // holds / or ?. Pre-release identifiers must be non-empty and may hold hyphens (rc-2) but not
  // underscores.
  const Case cases[] = {
      {"0.2.0", ReleaseVersion{0, 2, 0, {}}},
      {" v0.2.0 ", ReleaseVersion{0, 2, 0, {}}},
      {"\u00a0\u20030.2.0\u3000", ReleaseVersion{0, 2, 0, {}}},
      {"0.2.0-beta.1", ReleaseVersion{0, 2, 0, {"beta", "1"}}},
      {"0.2.0-rc-2", ReleaseVersion{0, 2, 0, {"rc-2"}}},
      {"0.2.0+build.7", ReleaseVersion{0, 2, 0, {}}},
      {"0.2.0+", ReleaseVersion{0, 2, 0, {}}},
      {"0.2.0+a/b?c", ReleaseVersion{0, 2, 0, {}}},
      {"0.2.0-beta+exp.sha.5114f85", ReleaseVersion{0, 2, 0, {"beta"}}},
      {"007.1.2", ReleaseVersion{7, 1, 2, {}}},
      {"18446744073709551615.0.0", ReleaseVersion{18446744073709551615ull, 0, 0, {}}},
      {"V0.2.0", std::nullopt},
      {"vv0.2.0", std::nullopt},
      {"0.2", std::nullopt},
      {"0.2.0.1", std::nullopt},
      {"0..1", std::nullopt},
      {".2.0", std::nullopt},
      {"0.2.", std::nullopt},
      {"", std::nullopt},
      {"v", std::nullopt},
      {"0.2.0-", std::nullopt},
      {"0.2.0-beta..1", std::nullopt},
      {"0.2.0-beta_1", std::nullopt},
      {"18446744073709551616.0.0", std::nullopt},
      {"+1.0.0", std::nullopt},
      {"1.-0.0", std::nullopt},
      {"1.0.0 beta", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_version(c.text), c.version);
  }
}

TEST(Version, OrdersBySemanticPrecedence) {
  const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                             "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                             "1.0.0-rc.1",  "1.0.0",         "1.0.1",
                             "1.1.0",       "2.0.0"};
  // Every ordered pair is compared, covering both directions and equality on the diagonal. The
  // list's order i <=> j gives the expected result.
  for (std::size_t i = 0; i < std::size(ascending); ++i) {
    for (std::size_t j = 0; j < std::size(ascending); ++j) {
      SCOPED_TRACE(std::string(ascending[i]) + " vs " + ascending[j]);
      EXPECT_EQ(compare_versions(*parse_version(ascending[i]), *parse_version(ascending[j])),
                i <=> j);
    }
  }
  struct Case {
    const char* a;
    const char* b;
    std::strong_ordering order;
  };
  // Numeric identifiers compare by value, so 01 equals 1. Even past u64, 99999999999999999999
  // stays numeric: above 1 and below any alphanumeric identifier. Alphanumeric identifiers compare
  // in ASCII order, so Beta sorts before alpha. Build metadata is ignored.
  const Case cases[] = {
      {"1.0.0-01", "1.0.0-1", std::strong_ordering::equal},
      {"1.0.0-Beta", "1.0.0-alpha", std::strong_ordering::less},
      {"1.0.0+a", "1.0.0+b", std::strong_ordering::equal},
      {"0.10.0", "0.9.9", std::strong_ordering::greater},
      {"1.0.0-99999999999999999999", "1.0.0-a", std::strong_ordering::less},
      {"1.0.0-99999999999999999999", "1.0.0-1", std::strong_ordering::greater},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(compare_versions(*parse_version(c.a), *parse_version(c.b)), c.order);
  }
}

TEST(Version, StripVAndPlainBuildMetadata) {
  // Every leading lowercase v is removed, not just one, while an upper-case V is kept.
  EXPECT_EQ(strip_v("vv1.0.0"), "1.0.0");
  EXPECT_EQ(strip_v("V1.0.0"), "V1.0.0");
  EXPECT_EQ(strip_v("v"), "");
  struct Case {
    const char* text;
    bool plain;
  };
  // Dots, hyphens and an empty build part count as plain. A slash, ?, % or a second + does not.
  const Case cases[] = {{"0.2.0", true},      {"0.2.0+build.7-x", true},
                        {"0.2.0+", true},     {"0.2.0+a/../../b", false},
                        {"0.2.0+a?x", false}, {"0.2.0+a+b", false},
                        {"0.2.0+a%2f", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(has_plain_build_metadata(c.text), c.plain);
  }
}

}  // namespace
}  // namespace kiv::update
