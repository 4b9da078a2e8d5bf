/*
 * Tests base64 encoding and decoding against standard vectors, against input with missing padding,
 * and against the exact error texts for refused input. It also round-trips random bytes and every
 * value of a final byte.
 */
#include "base/src/base64.hpp"

#include <random>
#include <string>

#include <gtest/gtest.h>

namespace kiv::base {
namespace {

TEST(Base64, EncodesTheRfcVectors) {
  struct Case {
    std::string_view bytes;
    std::string_view standard;
  };
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff", "+/8="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.standard);
    EXPECT_EQ(encode_base64(c.bytes), c.standard);
    EXPECT_EQ(decode_base64(c.standard, Base64Alphabet::kStandard), c.bytes);
    // append_base64 must add to what the string already holds, not replace it, so the test checks
    // that the prefix survives.
    std::string appended = "\"data\":\"";
    append_base64(appended, c.bytes);
    EXPECT_EQ(appended, "\"data\":\"" + std::string(c.standard));
  }
  // The url-safe alphabet puts '-' and '_' in place of '+' and '/'. The unpadded form also drops
  // '='; "foo", three bytes, needs no padding either way.
  EXPECT_EQ(encode_base64("\xfb\xff", Base64Alphabet::kUrlSafe), "-_8=");
  EXPECT_EQ(encode_base64_url_unpadded("\xfb\xff"), "-_8");
  EXPECT_EQ(encode_base64_url_unpadded("foo"), "Zm9v");
}

TEST(Base64, DecodingAcceptsMissingPadding) {
  for (const std::string_view text : {"QQ", "QQ=", "QQ=="}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(decode_base64(text, Base64Alphabet::kStandard), "A");
  }
  EXPECT_EQ(decode_base64("aGk", Base64Alphabet::kStandard), "hi");
  EXPECT_EQ(decode_base64("-_8", Base64Alphabet::kUrlSafe), "\xfb\xff");
}

TEST(Base64, DecodingRefusesWithExactTexts) {
  struct Case {
    std::string_view text;
    Base64Alphabet alphabet;
    std::string_view error;
  };
  const auto kStd = Base64Alphabet::kStandard;
  // Each error names the byte value of the offending symbol and its offset in the text: 61 is '=',
  // 36 '$', 45 '-', 43 '+', 32 a space and 10 a newline.
  const Case cases[] = {
      {"aGk==", kStd, "Invalid symbol 61, offset 3."},
      {"Q", kStd, "Invalid input length: 1"},
      {"QQQQQ", kStd, "Invalid input length: 5"},
      {"QR==", kStd, "Invalid last symbol 82, offset 1."},
      {"QUJ", kStd, "Invalid last symbol 74, offset 2."},
      {"QQ==QQ==", kStd, "Invalid symbol 61, offset 2."},
      {"Q===", kStd, "Invalid symbol 61, offset 1."},
      {"====", kStd, "Invalid symbol 61, offset 0."},
      {"ab$-", kStd, "Invalid symbol 36, offset 2."},
      {"-_8", kStd, "Invalid symbol 45, offset 0."},
      {"+/8", Base64Alphabet::kUrlSafe, "Invalid symbol 43, offset 0."},
      {"QQ Q", kStd, "Invalid symbol 32, offset 2."},
      {"QQ\n", kStd, "Invalid symbol 10, offset 2."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto result = decode_base64(c.text, c.alphabet);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), c.error);
  }
}

TEST(Base64, RandomBytesRoundTrip) {
  // A fixed seed gives the same bytes on every run.
  std::mt19937 rng(1);
  for (std::size_t length = 0; length < 200; ++length) {
    std::string bytes(length, '\0');
    for (auto& b : bytes) b = static_cast<char>(rng());
    for (const auto alphabet : {Base64Alphabet::kStandard, Base64Alphabet::kUrlSafe}) {
      EXPECT_EQ(decode_base64(encode_base64(bytes, alphabet), alphabet), bytes);
    }
    EXPECT_EQ(decode_base64(encode_base64_url_unpadded(bytes), Base64Alphabet::kUrlSafe), bytes);
  }
}

TEST(Base64, EveryLastByteValueRoundTrips) {
  // With 'x' first, the second byte's low four bits land in the last symbol, which is only partly
  // used, so every value of those bits is round-tripped.
  for (int b = 0; b < 256; ++b) {
    const std::string bytes = {'x', static_cast<char>(b)};
    EXPECT_EQ(decode_base64(encode_base64(bytes), Base64Alphabet::kStandard), bytes);
  }
}

}  // namespace
}  // namespace kiv::base
