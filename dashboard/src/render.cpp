#include "dashboard/src/render.hpp"

#include <optional>

#include "base/src/utf8.hpp"
#include "console/src/char_width.hpp"
#include "console/src/style.hpp"
#include "console/src/vt.hpp"

namespace kiv::dashboard {
namespace {

const std::string& accent() {
  static const std::string start = console::style_start({.colour = console::Colour::kCyan});
  return start;
}

char32_t first_code_point(std::string_view text) {
  return base::decode_utf8(text.substr(0, base::utf8_sequence_length(text, 0)));
}

/// Where the console's cursor and tint are while the bytes are being built.
class Writer {
 public:
  explicit Writer(unsigned cols) : cols_(cols) {}

  void cell(unsigned x, unsigned y, const Cell& c) {
    if (!cursor_ || cursor_->x != x || cursor_->y != y) {
      out_ += console::cursor_to(y + 1, x + 1);
    }
    if (c.tint != tint_) {
      out_ += c.tint == Tint::kAccent ? std::string_view(accent()) : console::kResetStyle;
      tint_ = c.tint;
    }
    out_ += c.text;
    const unsigned after = x + c.width;
    // At the right edge the console waits to wrap; a character whose width consoles
    // disagree on may have moved the cursor elsewhere. Either way, place it anew.
    const bool uncertain =
        c.text.size() > 4 ||
        (c.text.size() > 1 && !console::width_is_certain(first_code_point(c.text)));
    if (after >= cols_ || uncertain) {
      cursor_.reset();
    } else {
      cursor_ = Position{after, y};
    }
  }

  std::string finish() && {
    if (tint_ != Tint::kPlain) out_ += console::kResetStyle;
    return std::move(out_);
  }

  void raw(std::string_view bytes) { out_ += bytes; }

 private:
  struct Position {
    unsigned x, y;
  };
  unsigned cols_;
  std::optional<Position> cursor_;
  Tint tint_ = Tint::kPlain;
  std::string out_;
};

}  // namespace

std::string render_diff(const Grid& last, const Grid& next) {
  Writer writer(next.cols());
  const bool repaint = last.cols() != next.cols() || last.rows() != next.rows();
  if (repaint) writer.raw(console::kClearScreen);
  for (unsigned y = 0; y < next.rows(); ++y) {
    for (unsigned x = 0; x < next.cols(); ++x) {
      const Cell& c = next.at(x, y);
      if (c.width == 0) continue;  // drawn with the wide character on its left
      if (!repaint && c == last.at(x, y)) continue;
      // A blank on a cleared console needs no byte.
      if (repaint && c == Cell{}) continue;
      writer.cell(x, y, c);
    }
  }
  return std::move(writer).finish();
}

}  // namespace kiv::dashboard
