/*
 * Pins text helpers against fixed answers: the 64-bit FNV-1a hash, trimming of Unicode White_Space
 * from both ends or from the end only, and UTF-8 validation, lossy repair, encoding and decoding.
 * Each table runs its cases under SCOPED_TRACE, so a failure names its input.
 */
#include <string>

#include <gtest/gtest.h>

#include "base/src/fnv1a.hpp"
#include "base/src/utf8.hpp"
#include "base/src/white_space.hpp"

namespace kiv::base {
namespace {

TEST(Fnv1a64, MatchesReferenceVectors) {
  struct Case {
    std::string_view text;
    std::uint64_t hash;
  };
  const Case cases[] = {
      {"", 0xcbf29ce484222325ULL},
      {"a", 0xaf63dc4c8601ec8cULL},
      {"foobar", 0x85944171f73967e8ULL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fnv1a_64(c.text), c.hash);
  }
}

TEST(WhiteSpace, TrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string_view text;
    std::string_view trimmed;
  };
  // Only White_Space code points are trimmed. U+200B looks blank but stays, and a lone lead byte
  // at the end is kept as text, not treated as space.
  const Case cases[] = {
      {"  token\r\n", "token"},
      {"\xE3\x80\x80token\xC2\xA0", "token"},        // U+3000 and U+00A0
      {"\xE2\x80\xA8tok en\xE2\x80\x8A", "tok en"},  // U+2028 and U+200A
      {"\xE2\x80\x8Btoken", "\xE2\x80\x8Btoken"},    // U+200B is not White_Space
      {"\t\v\f", ""},
      {"token\xC2", "token\xC2"},  // a cut sequence is kept
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(trim_white_space(c.text), c.trimmed);
  }
  // The end-only variant leaves leading blanks in place.
  EXPECT_EQ(trim_white_space_end("  a  "), "  a");
}

TEST(Utf8, ValidatesAndReplacesMaximalSubparts) {
  struct Case {
    std::string_view bytes;
    bool valid;
    std::string_view lossy;  // each ill-formed maximal subpart becomes one U+FFFD
  };
  // A cut sequence is one maximal subpart, so E2 82 before x yields one U+FFFD. A lead whose next
  // byte is out of its allowed range stands alone: E0 needs A0..BF next, so E0 9F BF yields three.
  const Case cases[] = {
      {"", true, ""},
      {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},                   // U+10FFFF
      {"\xC0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong NUL
      {"\xE0\x9F\xBF", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF4\x90\x80\x80", false,
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
      {"\xE2\x82x", false, "\xEF\xBF\xBDx"},                 // cut, then ASCII
      {"x\xF0\x9F\x98", false, "x\xEF\xBF\xBD"},             // cut at the end
      {"\x80\xFF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},       // stray bytes
  };
  for (const auto& c : cases) {
    // PrintToString escapes the bytes, so invalid UTF-8 does not garble the trace.
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
    EXPECT_EQ(to_utf8_lossy(c.bytes), c.lossy);
  }
}

TEST(Utf8, AppendsEveryEncodingLength) {
  std::string out;
  // One code point for each encoded length, 1 to 4 bytes.
  for (const char32_t cp : {U'A', U'\u00e9', U'\u20ac', U'\U0001F600'}) append_utf8(out, cp);
  EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_TRUE(is_valid_utf8(out));
}

TEST(Utf8, DecodesWhatItEncodes) {
  // NUL, both sides of the 2-to-3-byte boundary, and the highest code point.
  for (const char32_t cp : {U'\0', U'A', U'\u07FF', U'\u0800', U'\uFFFD', U'\U0010FFFF'}) {
    SCOPED_TRACE(static_cast<std::uint32_t>(cp));
    std::string bytes;
    append_utf8(bytes, cp);
    // The length read from the lead byte must cover the whole encoding before the decode is
    // checked.
    ASSERT_EQ(utf8_sequence_length(bytes, 0), bytes.size());
    EXPECT_EQ(decode_utf8(bytes), cp);
  }
}

}  // namespace
}  // namespace kiv::base
