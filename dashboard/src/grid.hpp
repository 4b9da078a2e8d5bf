#pragma once
// Grid: the console as a rectangle of cells, the one thing the dashboard draws into.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::dashboard {

/// The one colour of the screen: accent (cyan) or the console's default.
enum class Tint : std::uint8_t { kPlain, kAccent };

/// One console cell: the character drawn there (with its combining marks), how many cells it
/// covers, and its tint. A wide character's right half is a cell of width 0 with no text.
struct Cell {
  std::string text = " ";
  std::uint8_t width = 1;
  Tint tint = Tint::kPlain;
  bool operator==(const Cell&) const = default;
};

/// A rectangle of cells, all blank at first. Writes outside it are dropped, so drawing code
/// may ignore the edges of a console of any size.
class Grid {
 public:
  Grid() = default;
  Grid(unsigned cols, unsigned rows) : cols_(cols), rows_(rows), cells_(std::size_t{cols} * rows) {}

  unsigned cols() const { return cols_; }
  unsigned rows() const { return rows_; }
  const Cell& at(unsigned x, unsigned y) const { return cells_[std::size_t{y} * cols_ + x]; }

  /// Writes `text` on row `y` from column `x`, stopping before column `end` (and the right
  /// edge); gives the column after the last cell written. Invalid UTF-8 and characters that
  /// must not reach the console are drawn as U+FFFD; combining marks join the character
  /// before them; a wide character that does not fit leaves a blank instead.
  unsigned put(unsigned x, unsigned y, std::string_view text, unsigned end = ~0u,
               Tint tint = Tint::kPlain);

  /// The text of row `y`, one character per cell (wide characters once).
  std::string row_text(unsigned y) const;

  bool operator==(const Grid&) const = default;

 private:
  Cell& cell(unsigned x, unsigned y) { return cells_[std::size_t{y} * cols_ + x]; }
  // Sets one cell, first clearing the halves of a wide character it cuts through.
  void set(unsigned x, unsigned y, Cell value);

  unsigned cols_ = 0;
  unsigned rows_ = 0;
  std::vector<Cell> cells_;
};

}  // namespace kiv::dashboard
