/*
 * Checks render_diff in two ways. The first replays its bytes, frame after frame, into VtScreen, a
 * console model that fails the test on any sequence the renderer is not expected to write. The
 * second pins the exact bytes for small changes.
 */
#include "dashboard/src/render.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "dashboard/tests/vt_screen.hpp"

namespace kiv::dashboard {
namespace {

Grid grid_of(unsigned cols, unsigned rows, const std::vector<std::string>& lines,
             Tint tint = Tint::kPlain) {
  Grid g(cols, rows);
  // Each line is written at column 0 in one tint and cut at the grid width. Lines beyond the last
  // row are ignored.
  for (unsigned y = 0; y < lines.size() && y < rows; ++y) g.put(0, y, lines[y], cols, tint);
  return g;
}

// Each case is a sequence of frames; the console must show each one after its bytes.
TEST(RenderDiff, ReplayedBytesGiveTheNextFrame) {
  struct Case {
    const char* name;
    std::vector<Grid> frames;
  };
  Grid tinted = grid_of(10, 3, {"abc", "def"});
  tinted.put(1, 1, "EE", 10, Tint::kAccent);
  const Case cases[] = {
      {"one cell changes",
       {grid_of(10, 3, {"hello", "world"}), grid_of(10, 3, {"hallo", "world"})}},
      {"line shrinks and grows",
       {grid_of(10, 3, {"long line!", "x"}), grid_of(10, 3, {"short", ""}),
        grid_of(10, 3, {"long line!", "xyz"})}},
      {"last column and bottom right",
       {grid_of(4, 2, {"abcd", "efgh"}), grid_of(4, 2, {"abcD", "efgH"})}},
      {"wide over narrow and back",
       {grid_of(8, 2, {"abcdefgh"}), grid_of(8, 2, {"a漢字fgh"}), grid_of(8, 2, {"ab字xfgh"}),
        grid_of(8, 2, {"abcdefgh"})}},
      {"wide character cut at the edge", {grid_of(5, 1, {"abcd"}), grid_of(5, 1, {"abcd漢"})}},
      {"combining marks and emoji",
       {grid_of(12, 2, {"cafe\u0301 🙂 x"}), grid_of(12, 2, {"cafe 🙂🙂 y"})}},
      {"tint changes", {grid_of(10, 3, {"abc", "def"}), tinted, grid_of(10, 3, {"abc", "def"})}},
      {"resize repaints",
       {grid_of(10, 3, {"abc"}), grid_of(6, 4, {"xy", "", "", "zz"}), grid_of(1, 1, {"q"}),
        grid_of(10, 3, {"abc"})}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty Grid differs in size from every frame, so the first diff takes the
    // clear-and-repaint path.
    Grid shown;  // nothing drawn yet: the first frame is a full repaint
    VtScreen console(c.frames[0].cols(), c.frames[0].rows());
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
      SCOPED_TRACE(i);
      const Grid& next = c.frames[i];
      // Resizing the model fills it with "?". A diff that skipped the repaint after a size change
      // would leave those cells visible and fail the comparison.
      if (next.cols() != shown.cols() || next.rows() != shown.rows())
        console.resize(next.cols(), next.rows());
      console.play(render_diff(shown, next));
      EXPECT_EQ(console.as_grid(), next);
      // Each diff assumes a plain tint before it starts, so every frame must end plain.
      EXPECT_EQ(console.tint(), Tint::kPlain);
      shown = next;
    }
  }
}

TEST(RenderDiff, WritesOnlyWhatChanged) {
  const Grid before = grid_of(40, 10, {" · kiv", "some text that stays", "more"});
  const Grid spinner = grid_of(40, 10, {" o kiv", "some text that stays", "more"});
  // Identical grids give no bytes at all.
  EXPECT_EQ(render_diff(before, before), "");
  // Only row 1, column 2 (1-based) changed, so the output is one absolute cursor move and one
  // character.
  EXPECT_EQ(render_diff(before, spinner), "\x1b[1;2Ho");
  Grid accent = spinner;
  accent.put(1, 0, "O", 40, Tint::kAccent);
  // An accent cell is written between the accent tint and a reset back to plain.
  EXPECT_EQ(render_diff(spinner, accent), "\x1b[1;2H\x1b[36mO\x1b[0m");
}

}  // namespace
}  // namespace kiv::dashboard
