/*
 * Checks how Grid::put places text in cells. The cases cover text cut at `end` or at the grid
 * edge, and wide, combining, control and invalid characters. The column put returns is checked
 * too. Writes over half of a wide character, or outside the grid, must leave the cells consistent.
 */
#include "dashboard/src/grid.hpp"

#include <gtest/gtest.h>

namespace kiv::dashboard {
namespace {

TEST(GridPut, CellsOfHostileAndWideText) {
  struct Case {
    const char* name;
    std::string text;
    unsigned end;
    std::string row;  // the row of an 8-column grid after writing at column 1
    unsigned next;    // what put gives back
  };
  const Case cases[] = {
      {"plain", "abc", 8, " abc    ", 4},
      {"cut at end", "abcdefghij", 5, " abcd   ", 5},
      {"cut at the edge", "abcdefghij", 100, " abcdefg", 8},
      {"wide fits", "漢字", 8, " 漢字   ", 5},
      {"wide cut leaves a blank", "a漢字", 5, " a漢    ", 5},
      {"combining joins its base", "e\u0301x", 8, " e\u0301x     ", 3},
      {"leading combining dropped", "\u0301x", 8, " x      ", 2},
      {"controls become U+FFFD", "a\x1b[2Jb", 6, " a\uFFFD[2J  ", 6},
      {"invalid UTF-8 becomes U+FFFD", "a\xff\xc3", 8, " a\uFFFD\uFFFD    ", 4},
      {"direction override becomes U+FFFD", "a\u202Eb", 8, " a\uFFFDb    ", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Grid g(8, 1);
    EXPECT_EQ(g.put(1, 0, c.text, c.end), c.next);
    EXPECT_EQ(g.row_text(0), c.row);
  }
}

TEST(GridPut, OverwritingHalfAWideCharacterBlanksTheOtherHalf) {
  // The two halves of a wide character act as one unit: writing over either half blanks the other,
  // and that blank equals a default Cell.
  Grid left(6, 1);
  left.put(0, 0, "ab漢cd");
  left.put(3, 0, "x");  // the right half
  EXPECT_EQ(left.row_text(0), "ab xcd");
  Grid right(6, 1);
  right.put(0, 0, "ab漢cd");
  right.put(2, 0, "y");  // the left half
  EXPECT_EQ(right.row_text(0), "aby cd");
  EXPECT_EQ(right.at(3, 0), Cell{});
}

TEST(GridPut, OutsideTheGridIsDropped) {
  Grid g(3, 2);
  // A start column past the edge writes nothing and is given back unchanged.
  EXPECT_EQ(g.put(5, 0, "abc"), 5u);
  g.put(0, 7, "abc");
  Grid empty;
  empty.put(0, 0, "abc");
  EXPECT_EQ(g, Grid(3, 2));
  EXPECT_EQ(empty, Grid());
}

}  // namespace
}  // namespace kiv::dashboard
