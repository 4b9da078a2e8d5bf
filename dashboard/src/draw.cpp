/*
 * Builds one dashboard frame in a Grid from the dashboard state and only reads that state.
 * draw_dashboard blanks the frame, then calls draw_small when the console is below the minimum
 * size and draw_full otherwise. draw_full stacks fixed-height boxes for the header, this machine
 * and the sparkline above the terminal table, and puts two help rows at the bottom. Each box is
 * outlined by draw_box and filled by draw_lines or by the table's column layout. All text goes
 * through Grid::put, whose end column cuts every write so that no text crosses a border.
 */
#include "dashboard/src/draw.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

#include "base/src/display_formats.hpp"
#include "console/src/display_text.hpp"
#include "dashboard/src/sparkline.hpp"
#include "dashboard/src/words.hpp"

namespace kiv::dashboard {
namespace {

using console::display_text;

/// A rectangle of the frame.
struct Area {
  unsigned x, y, w, h;
};

// The spinner moves one frame every three ticks, so a full turn of four frames takes twelve ticks.
constexpr std::array<std::string_view, 4> kSpinner = {"·", "o", "O", "o"};

/// Widths of ID, TITLE (the least it gets), STATE, ATT and OUTPUT; one blank between.
constexpr std::array<unsigned, 5> kColumnWidths = {12, 10, 8, 3, 10};

// The sides are drawn first and the corners over them. The title starts one cell in on the top
// border and is cut before the right corner, so it replaces part of the top line but never the
// corner.
void draw_box(Grid& grid, Area a, std::string_view title) {
  // A zero width or height would make a.x + a.w - 1 wrap around, so such a box draws nothing.
  if (a.w == 0 || a.h == 0) return;
  const unsigned right = a.x + a.w - 1;
  const unsigned bottom = a.y + a.h - 1;
  for (unsigned x = a.x; x <= right; ++x) {
    grid.put(x, a.y, "─");
    grid.put(x, bottom, "─");
  }
  for (unsigned y = a.y; y <= bottom; ++y) {
    grid.put(a.x, y, "│");
    grid.put(right, y, "│");
  }
  grid.put(a.x, a.y, "┌");
  grid.put(right, a.y, "┐");
  grid.put(a.x, bottom, "└");
  grid.put(right, bottom, "┘");
  if (a.w > 2) grid.put(a.x + 1, a.y, title, right);
}

/// Writes `lines` inside the box `a`, one per row, cut at its right border.
void draw_lines(Grid& grid, Area a, const std::vector<std::string>& lines,
                Tint tint = Tint::kPlain) {
  // Both borders must fit. `i + 2 < a.h` keeps the bottom border row free, so a box of height 5
  // holds at most 3 lines and any extra lines are dropped.
  if (a.w < 2 || a.h < 2) return;
  for (unsigned i = 0; i < lines.size() && i + 2 < a.h; ++i) {
    grid.put(a.x + 1, a.y + 1 + i, lines[i], a.x + a.w - 1, tint);
  }
}

// Used below the minimum size: one box over the whole console with the connection word and a
// request for a larger console.
void draw_small(Grid& grid, const DashboardState& state) {
  const Area all{0, 0, grid.cols(), grid.rows()};
  draw_box(grid, all, " Dashboard ");
  draw_lines(grid, all,
             {"kiv · Tarnwick", state.snapshot ? "Connected" : "Waiting for daemon",
              "Enlarge to 50 × 19", "q / Esc: quit"});
}

// There are three cases. A snapshot wins even when an error is also set. An error without a
// snapshot shows its message and hint, or a default hint. With neither, it reports that it is
// still connecting.
std::vector<std::string> machine_lines(const DashboardState& state, std::int64_t now_ms) {
  if (state.snapshot) {
    const auto& status = state.snapshot->status;
    return {fmt::format("Daemon {} · pid {} · uptime {}", display_text(status.daemon_version),
                        status.pid, base::format_age(status.started_at, now_ms)),
            fmt::format("{} {} · hub {}", display_text(status.os), display_text(status.arch),
                        relay_word(status.relay)),
            fmt::format("{} terminals · {} supervised processes", state.snapshot->terms.size(),
                        status.processes.size())};
  }
  if (state.error) {
    return {"Disconnected · retrying", display_text(state.error->message),
            state.error->hint ? display_text(*state.error->hint) : "Check kiv daemon status"};
  }
  return {"Connecting to the local daemon…"};
}

void draw_table(Grid& grid, Area box, const DashboardState& state, Tint accent) {
  // The empty-table title appears only when a snapshot exists and lists no terminals. Before the
  // first snapshot the title stays " Terminals ".
  const bool empty = state.snapshot && state.snapshot->terms.empty();
  draw_box(grid, box, empty ? " No terminals · open one with kiv term new " : " Terminals ");
  // The box needs at least one inside row for the headers, which means a height of 3.
  if (box.w < 2 || box.h < 3) return;
  const unsigned inner = box.w - 2;
  const unsigned end = box.x + box.w - 1;
  auto widths = kColumnWidths;
  unsigned fixed = 0;
  // Worked example: the five widths plus one blank each give 48. Removing TITLE and its blank
  // leaves 37. With a box 60 wide, inner is 58 and TITLE gets 21. When inner is 37 or less, TITLE
  // keeps 10 and the right-hand columns are cut at the border.
  for (unsigned w : widths) fixed += w + 1;
  fixed -= widths[1] + 1;  // every column but TITLE, with the blanks between all five
  widths[1] = std::max(widths[1], inner > fixed ? inner - fixed : 0);

  auto draw_row = [&](unsigned y, const std::vector<std::string>& cells, Tint tint) {
    unsigned x = box.x + 1;
    // A row stops once a column would start at or past the right border. Each cell is cut at its
    // column width or at the border, whichever comes first.
    for (std::size_t i = 0; i < cells.size() && x < end; ++i) {
      grid.put(x, y, cells[i], std::min(x + widths[i], end), tint);
      x += widths[i] + 1;
    }
  };
  draw_row(box.y + 1, terminal_table_headers(), accent);
  if (!state.snapshot) return;
  const auto& terms = state.snapshot->terms;
  unsigned y = box.y + 2;
  // Rows start at state.scroll. `y + 1 < box.y + box.h` stops before the bottom border.
  for (std::size_t i = state.scroll; i < terms.size() && y + 1 < box.y + box.h; ++i, ++y) {
    draw_row(y, terminal_table_row(terms[i]), Tint::kPlain);
  }
}

void draw_full(Grid& grid, const DashboardState& state, Tint accent, std::int64_t now_ms) {
  const unsigned w = grid.cols();
  const Area header{0, 0, w, 3};
  const Area machine{0, 3, w, 5};
  const Area spark{0, 8, w, 5};
  // The table runs from row 13 to three rows above the bottom and leaves the last two rows for
  // help. At the minimum of 19 rows it is 4 high: a header row and one terminal row.
  const Area table{0, 13, w, grid.rows() - 15};
  const unsigned help = grid.rows() - 2;

  draw_box(grid, header, "");
  const auto spinner = kSpinner[(state.ticks / 3) % kSpinner.size()];
  draw_lines(grid, header, {fmt::format(" {} kiv · Tarnwick | read-only live dashboard", spinner)},
             accent);

  draw_box(grid, machine, " This machine ");
  draw_lines(grid, machine, machine_lines(state, now_ms));

  draw_box(grid, spark, " Terminal count · last 60 successful samples ");
  // The sparkline is sized to the inside of its box, two cells narrower and shorter than the box.
  draw_lines(grid, spark, sparkline(state.samples, spark.w - 2, spark.h - 2), accent);

  draw_table(grid, table, state, accent);

  grid.put(0, help, "q / Esc / Ctrl+C quit · ↑↓ / j k scroll · refresh 1s");
  grid.put(0, help + 1, "View only: quitting leaves your terminals running");
}

}  // namespace

void draw_dashboard(Grid& frame, const DashboardState& state, bool monochrome,
                    std::int64_t now_ms) {
  // The frame is replaced by a blank grid of the same size, so nothing from the previous frame
  // survives into this one.
  frame = Grid(frame.cols(), frame.rows());
  // Either dimension being too small is enough to switch to the short notice.
  if (frame.cols() < kMinCols || frame.rows() < kMinRows) {
    draw_small(frame, state);
    return;
  }
  draw_full(frame, state, monochrome ? Tint::kPlain : Tint::kAccent, now_ms);
}

}  // namespace kiv::dashboard
