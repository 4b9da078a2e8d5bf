#pragma once
// VtScreen: a small console model for the tests: plays back the bytes the renderer writes
// (cursor moves, clear, the two tints, UTF-8 text) and fails the test on anything else.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/src/utf8.hpp"
#include "console/src/char_width.hpp"
#include "console/src/sequence_scanner.hpp"
#include "dashboard/src/grid.hpp"

namespace kiv::dashboard {

class VtScreen {
 public:
  VtScreen(unsigned cols, unsigned rows) { resize(cols, rows); }

  /// A resized console: blank cells and an unknown picture (filled with "?" so a renderer
  /// that trusts the old picture is caught).
  void resize(unsigned cols, unsigned rows) {
    cols_ = cols;
    rows_ = rows;
    cells_.assign(std::size_t{cols} * rows, Cell{"?", 1, Tint::kPlain});
  }

  void play(std::string_view bytes) {
    while (!bytes.empty()) {
      const console::Piece piece = console::first_piece(bytes);
      bytes.remove_prefix(piece.bytes.size());
      if (piece.is_sequence) {
        control(piece);
        continue;
      }
      for (std::size_t i = 0; i < piece.bytes.size();) {
        const std::size_t len = base::utf8_sequence_length(piece.bytes, i);
        if (len == 0) {
          ADD_FAILURE() << "invalid UTF-8 at byte " << i;
          return;
        }
        text(piece.bytes.substr(i, len));
        i += len;
      }
    }
  }

  /// The picture as the grid type, for comparing with what was meant to be drawn.
  Grid as_grid() const {
    Grid g(cols_, rows_);
    for (unsigned y = 0; y < rows_; ++y) {
      for (unsigned x = 0; x < cols_; ++x) {
        const Cell& c = cells_[std::size_t{y} * cols_ + x];
        if (c.width == 0) continue;
        g.put(x, y, c.text, cols_, c.tint);
      }
    }
    return g;
  }

  Tint tint() const { return tint_; }

 private:
  void control(const console::Piece& piece) {
    if (piece.kind != console::SequenceKind::kCsi || piece.end != console::SequenceEnd::kWhole) {
      ADD_FAILURE() << "unexpected escape " << testing::PrintToString(std::string(piece.bytes));
      return;
    }
    const console::ControlSequence parts = console::read_control_sequence(piece.bytes);
    const std::string params(parts.parameters);
    const char final_byte = parts.final_byte;
    if (parts.marker != 0 || !parts.intermediates.empty() ||
        params.find_first_not_of("0123456789;") != std::string::npos) {
      ADD_FAILURE() << "unexpected sequence " << testing::PrintToString(std::string(piece.bytes));
      return;
    }
    if (final_byte == 'H') {
      unsigned row = 1, col = 1;
      if (!params.empty()) std::sscanf(params.c_str(), "%u;%u", &row, &col);
      EXPECT_TRUE(row >= 1 && row <= rows_ && col >= 1 && col <= cols_) << params;
      y_ = row - 1;
      x_ = col - 1;
    } else if (final_byte == 'J' && params == "2") {
      cells_.assign(cells_.size(), Cell{});
    } else if (final_byte == 'm' && (params == "0" || params == "36")) {
      tint_ = params == "36" ? Tint::kAccent : Tint::kPlain;
    } else {
      ADD_FAILURE() << "unexpected sequence ESC[" << params << final_byte;
    }
  }

  void text(std::string_view ch) {
    const int width = console::char_width(base::decode_utf8(ch));
    ASSERT_GE(width, 0) << "unprintable character reached the console";
    if (width == 0) {
      ASSERT_GT(x_, 0u) << "combining mark at the start of a row";
      unsigned lead_x = x_ - 1;
      if (at(lead_x).width == 0) --lead_x;
      at(lead_x).text += ch;
      return;
    }
    ASSERT_LE(x_ + width, cols_) << "text would wrap at row " << y_;
    // Writing over half of a wide character blanks its other half, as consoles do.
    for (unsigned k = 0; k < static_cast<unsigned>(width); ++k) {
      Cell& target = at(x_ + k);
      if (target.width == 0 && x_ + k > 0) at(x_ + k - 1) = Cell{};
      if (target.width == 2 && x_ + k + 1 < cols_) at(x_ + k + 1) = Cell{};
    }
    at(x_) = Cell{std::string(ch), static_cast<std::uint8_t>(width), tint_};
    if (width == 2) at(x_ + 1) = Cell{"", 0, tint_};
    x_ += width;
  }

  Cell& at(unsigned x) { return cells_[std::size_t{y_} * cols_ + x]; }

  unsigned cols_ = 0, rows_ = 0, x_ = 0, y_ = 0;
  Tint tint_ = Tint::kPlain;
  std::vector<Cell> cells_;
};

}  // namespace kiv::dashboard
