#include "console/src/char_width.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kiv::console {
namespace {

TEST(CharWidth, CellsOfOneCharacter) {
  struct Case {
    char32_t c;
    int width;
  };
  const Case cases[] = {
      {U'a', 1},    {U'é', 1},    {U'─', 1},    {U'世', 2},    {U'😀', 2},
      {0x0301, 0},  {0x200D, 0},  {0x1B, -1},   {0x9B, -1},    {0x202E, -1},
      {0x2028, -1}, {0xD800, -1}, {0xFFFE, -1}, {0x1FFFF, -1}, {0x110000, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c.c));
    EXPECT_EQ(char_width(c.c), c.width);
    EXPECT_EQ(is_unprintable(c.c), c.width < 0);
  }
}

// Regression: the count took every escape sequence to end at the next "m", so a cell holding
// any other sequence counted as shorter than it shows.
TEST(CharWidth, VisibleWidthCountsCharactersOutsideSequences) {
  struct Case {
    std::string text;
    std::size_t width;
  };
  const Case cases[] = {
      {"", 0},         {"running", 7},   {"\x1b[1m\x1b[32mrunning\x1b[0m", 7},
      {"café ███", 8}, {"\x1b[2Kab", 2}, {"\x1b]8;;http://x/\x1b\\link\x1b]8;;\x1b\\", 4},
      {"ab\x1b[3", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(visible_width(c.text), c.width);
  }
}

}  // namespace
}  // namespace kiv::console
