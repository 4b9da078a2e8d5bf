/*
 * Turns UTF-8 text into console cells. Grid::put decodes the text left to right and gives each
 * character the width char_width reports. Zero-width characters are appended to the cell before
 * them, and invalid or forbidden characters become U+FFFD. Every write goes through set, which
 * keeps the two halves of a wide character consistent by blanking the other half of any pair it
 * overwrites. row_text joins the cells back into one string per row.
 */
#include "dashboard/src/grid.hpp"

#include <algorithm>
#include <optional>

#include "base/src/utf8.hpp"
#include "console/src/char_width.hpp"

namespace kiv::dashboard {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

void Grid::set(unsigned x, unsigned y, Cell value) {
  Cell& target = cell(x, y);
  // Overwriting a right half (width 0) blanks its left half, and overwriting a wide left half
  // blanks its right half. This way no half-character is left on the row.
  if (target.width == 0 && x > 0) cell(x - 1, y) = Cell{};
  if (target.width == 2 && x + 1 < cols_) cell(x + 1, y) = Cell{};
  target = std::move(value);
}

unsigned Grid::put(unsigned x, unsigned y, std::string_view text, unsigned end, Tint tint) {
  end = std::min(end, cols_);
  if (y >= rows_) return x;
  std::optional<unsigned> last;  // the cell that took the previous character
  std::size_t i = 0;
  // A sequence length of 0 marks invalid UTF-8. One byte is skipped and it is drawn as U+FFFD with
  // width 1.
  while (i < text.size() && x < end) {
    const std::size_t len = base::utf8_sequence_length(text, i);
    const std::string_view bytes = text.substr(i, len);
    i += len == 0 ? 1 : len;
    int width = len == 0 ? -1 : console::char_width(base::decode_utf8(bytes));
    if (width == 0) {
      // A combining mark is dropped when no character earlier in this call took a cell, because
      // there is nothing to attach it to.
      if (last) cell(*last, y).text.append(bytes);
      continue;
    }
    std::string shown;
    if (width < 0) {
      width = 1;
      base::append_utf8(shown, kReplacement);
    } else {
      shown.assign(bytes);
    }
    // A wide character needs two columns before `end`. For example, with end 10 and x 9, column 9
    // gets a blank and put returns 10.
    if (width == 2 && x + 1 >= end) {
      set(x, y, Cell{" ", 1, tint});
      return x + 1;
    }
    set(x, y, Cell{std::move(shown), static_cast<std::uint8_t>(width), tint});
    // The right half is an empty cell of width 0, which row_text adds as nothing.
    if (width == 2) set(x + 1, y, Cell{"", 0, tint});
    last = x;
    x += static_cast<unsigned>(width);
  }
  return x;
}

std::string Grid::row_text(unsigned y) const {
  std::string out;
  for (unsigned x = 0; x < cols_; ++x) out += at(x, y).text;
  return out;
}

}  // namespace kiv::dashboard
