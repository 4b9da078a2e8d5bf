/*
 * Draws the dashboard into grids of chosen sizes and compares every row with screens built from
 * box helpers. States are built through apply_dashboard_update, and the clock is fixed at kNow so
 * the uptime text never changes. The cases cover the connecting, disconnected, connected and empty
 * screens at the smallest full size of 50 × 19, and the small notice shown below that size.
 * Further tests cover outside text in the table, which rows carry the accent tint, the spinner,
 * and sizes from 0 upward.
 */
#include "dashboard/src/draw.hpp"

#include <gtest/gtest.h>

#include <fmt/core.h>

#include <string>
#include <vector>

namespace kiv::dashboard {
namespace {

constexpr std::int64_t kStart = 1'700'000'000'000;
// Three hours and 59 seconds after kStart, which the expected rows show as "uptime 3h".
constexpr std::int64_t kNow = kStart + 3 * 3'600'000 + 59'000;  // 3 hours up

using Screen = std::vector<std::string>;

// Counts cells the way the expected rows below are written: one per character, two for CJK,
// none for the combining acute accent.
std::size_t cells(const std::string& s) {
  std::size_t n = 0;
  // Continuation bytes and the accent's lead byte add nothing, and lead bytes in the range used by
  // the CJK text here add two. The function is only right for the strings in this file.
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) == 0x80 || b == 0xCC) continue;
    n += b >= 0xE3 && b <= 0xE9 ? 2 : 1;
  }
  return n;
}

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Rows of a box `width` wide, written the way a reader checks them by eye.
std::string top(unsigned width, const std::string& title = "") {
  // The title must fit, because width - 2 - cells(title) is unsigned.
  return "┌" + title + repeat("─", width - 2 - cells(title)) + "┐";
}
std::string bottom(unsigned width) { return "└" + repeat("─", width - 2) + "┘"; }
std::string in_box(unsigned width, const std::string& text) {
  return "│" + text + std::string(width - 2 - cells(text), ' ') + "│";
}
std::string line(unsigned width, const std::string& text) {
  // Pads unboxed text, such as the two footer lines, to the full width so that trailing blanks are
  // compared too.
  return text + std::string(width - cells(text), ' ');
}

Screen screen_of(const Grid& g) {
  Screen rows;
  // Reads the grid back as one string per row, so a failure shows the whole screen.
  for (unsigned y = 0; y < g.rows(); ++y) rows.push_back(g.row_text(y));
  return rows;
}

Screen draw(unsigned cols, unsigned rows, const DashboardState& state, bool monochrome = false) {
  Grid g(cols, rows);
  draw_dashboard(g, state, monochrome, kNow);
  return screen_of(g);
}

DashboardSnapshot snapshot_with(std::vector<proto::TermInfo> terms) {
  DashboardSnapshot s;
  // These values produce the machine lines the screens expect: two processes give "2 supervised
  // processes" and the backoff relay gives "hub reconnecting".
  s.status.daemon_version = "0.1.0";
  s.status.pid = 4242;
  s.status.started_at = kStart;
  s.status.os = "linux";
  s.status.arch = "x86_64";
  s.status.processes.resize(2);
  s.status.relay = proto::RelayStatus{.state = proto::RelayState::kBackoff};
  s.terms = std::move(terms);
  return s;
}

proto::TermInfo term(std::string id, std::string title, proto::TermState state,
                     std::uint32_t attached, std::uint64_t output) {
  return {.id = std::move(id),
          .title = std::move(title),
          .state = state,
          .attached = attached,
          .output_end = output};
}

const std::vector<proto::TermInfo> kThree = {
    term("t_aaaaaaaa", "build", proto::TermState::kRunning, 1, 2048),
    term("t_bbbbbbbb", "logs", proto::TermState::kExited, 0, 10),
    term("t_cccccccc", "a title far too long for its column", proto::TermState::kUnspecified, 12,
         5u << 20),
};

DashboardState connected(std::vector<proto::TermInfo> terms, std::uint64_t scroll = 0) {
  DashboardState state;
  // The state goes through the real update, so samples holds exactly one count. The scroll is set
  // afterwards, so the update does not clamp it.
  apply_dashboard_update(state, snapshot_with(std::move(terms)));
  state.scroll = scroll;
  return state;
}

DashboardState disconnected(std::optional<std::string> hint) {
  DashboardState state;
  // An unavailable error. With hint set to nullopt the screen must fall back to its own "Check kiv
  // daemon status" line.
  apply_dashboard_update(
      state, base::Error{base::ErrorCode::kUnavailable,
                         "harness/cli: daemon did not answer in 2 seconds", std::move(hint)});
  return state;
}

// The 50 x 19 screen around the parts that differ between states.
Screen smallest_full(const std::vector<std::string>& machine, const std::string& spark,
                     const std::string& table_title, const std::string& row) {
  // The rows are: the header box (0 to 2), the machine box (3 to 7), the three sparkline rows (8
  // to 12), and a table with room for one terminal row (13 to 16). The two footer lines (17 and
  // 18) make 19 rows in all.
  const unsigned w = 50;
  Screen s = {top(w), in_box(w, " · kiv · Tarnwick | read-only live dashboard"), bottom(w),
              top(w, " This machine ")};
  for (std::size_t i = 0; i < 3; ++i) s.push_back(in_box(w, i < machine.size() ? machine[i] : ""));
  s.push_back(bottom(w));
  s.push_back(top(w, " Terminal count · last 60 successful samples "));
  // There is a single sample, so the sparkline is one column: "█" when it is the highest, a blank
  // when the count is 0, and empty with no samples.
  for (int i = 0; i < 3; ++i) s.push_back(in_box(w, spark));
  s.push_back(bottom(w));
  s.push_back(top(w, table_title));
  s.push_back(in_box(w, "ID           TITLE       STATE    ATT OUTPUT"));
  s.push_back(in_box(w, row));
  s.push_back(bottom(w));
  s.push_back(line(w, "q / Esc / Ctrl+C quit · ↑↓ / j k scroll · refresh "));
  s.push_back(line(w, "View only: quitting leaves your terminals running"));
  return s;
}

Screen small_notice(unsigned cols, unsigned rows, const std::string& second) {
  Screen s = {top(cols, " Dashboard "), in_box(cols, "kiv · Tarnwick"), in_box(cols, second),
              in_box(cols, "Enlarge to 50 × 19"), in_box(cols, "q / Esc: quit")};
  while (s.size() + 1 < rows) s.push_back(in_box(cols, ""));
  s.push_back(bottom(cols));
  return s;
}

TEST(DrawDashboard, Screens) {
  struct Case {
    const char* name;
    unsigned cols, rows;
    DashboardState state;
    Screen expected;
  };
  const Case cases[] = {
      {"connecting", 50, 19, DashboardState{},
       smallest_full({"Connecting to the local daemon…"}, "", " Terminals ", "")},
      {"disconnected with the error's hint", 50, 19, disconnected("check kiv daemon status"),
       smallest_full({"Disconnected · retrying", "harness/cli: daemon did not answer in 2 seconds",
                      "check kiv daemon status"},
                     "", " Terminals ", "")},
      {"disconnected without a hint", 50, 19, disconnected(std::nullopt),
       smallest_full({"Disconnected · retrying", "harness/cli: daemon did not answer in 2 seconds",
                      "Check kiv daemon status"},
                     "", " Terminals ", "")},
      {"three terminals scrolled to the third", 50, 19, connected(kThree, 2),
       smallest_full({"Daemon 0.1.0 · pid 4242 · uptime 3h", "linux x86_64 · hub reconnecting",
                      "3 terminals · 2 supervised processes"},
                     "█", " Terminals ", "t_cccccccc   a title far unknown  12  5.0 MB")},
      {"no terminals", 50, 19, connected({}),
       smallest_full({"Daemon 0.1.0 · pid 4242 · uptime 3h", "linux x86_64 · hub reconnecting",
                      "0 terminals · 2 supervised processes"},
                     " ", " No terminals · open one with kiv term new ", "")},
      {"too low", 120, 18, DashboardState{}, small_notice(120, 18, "Waiting for daemon")},
      {"too narrow", 49, 40, connected({}), small_notice(49, 40, "Connected")},
      {"disconnected and small", 60, 10, disconnected(std::nullopt),
       small_notice(60, 10, "Waiting for daemon")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(draw(c.cols, c.rows, c.state), c.expected);
  }
}

TEST(DrawDashboard, HostileTitlesKeepTheTableInItsColumns) {
  const auto state = connected({
      term("t_\x1b[2J", "漢字のタイトル\x1b]0;pwned\x07", proto::TermState::kRunning, 0, 0),
      term("t_bad\xff", "e\u0301\u202Etxt\r\n", proto::TermState::kExited, 1, 1),
      term("t_wide", "漢字漢字漢字漢字漢字漢字漢字漢字漢字", proto::TermState::kRunning, 2, 2),
  });
  // At 62 × 21 the table header lands on row 14 and the three terminals on rows 15 to 17. In the
  // expected rows, escape and bell bytes are gone, the invalid byte and the direction override
  // become U+FFFD, and CR LF vanish. A title of wide characters is cut on a whole character, so
  // STATE stays in its column.
  const Screen s = draw(62, 21, state);
  EXPECT_EQ(s[14], in_box(62, "ID           TITLE                   STATE    ATT OUTPUT"));
  EXPECT_EQ(s[15], in_box(62, "t_[2J        漢字のタイトル]0;pwned  running  0   0 B"));
  EXPECT_EQ(s[16],
            in_box(62, "t_bad\uFFFD       e\u0301\uFFFDtxt                   exited   1   1 B"));
  EXPECT_EQ(s[17], in_box(62, "t_wide       漢字漢字漢字漢字漢字漢  running  2   2 B"));
}

TEST(DrawDashboard, AccentOnlyOnHeaderSparklineAndTableHeader) {
  const auto state = connected(kThree);
  for (bool monochrome : {false, true}) {
    SCOPED_TRACE(monochrome);
    Grid g(50, 19);
    draw_dashboard(g, state, monochrome, kNow);
    std::vector<unsigned> accent_rows;
    for (unsigned y = 0; y < g.rows(); ++y) {
      for (unsigned x = 0; x < g.cols(); ++x) {
        if (g.at(x, y).tint != Tint::kAccent) continue;
        accent_rows.push_back(y);
        break;
      }
    }
    // These are the header line, the three sparkline rows and the table header in the 50 × 19
    // layout. Monochrome must leave no accent cell anywhere.
    const std::vector<unsigned> expected = {1, 9, 10, 11, 14};
    EXPECT_EQ(accent_rows, monochrome ? std::vector<unsigned>{} : expected);
  }
}

TEST(DrawDashboard, SpinnerTurnsEveryThreeTicks) {
  // Each frame is held for three ticks through the cycle ·, o, O, o, so tick 12 is back to the
  // first frame.
  const char* expected[] = {"·", "·", "·", "o", "o", "o", "O", "O", "O", "o", "o", "o", "·"};
  for (std::uint64_t ticks = 0; ticks < std::size(expected); ++ticks) {
    SCOPED_TRACE(ticks);
    DashboardState state;
    state.ticks = ticks;
    EXPECT_EQ(
        draw(50, 19, state)[1],
        in_box(50, fmt::format(" {} kiv · Tarnwick | read-only live dashboard", expected[ticks])));
  }
}

TEST(DrawDashboard, AnySizeDrawsWithoutLeavingTheGrid) {
  const auto state = connected(kThree, 1);
  // The sizes are around 0, the 50 × 19 minimum, and large. Every one must draw without the grid
  // changing size.
  for (unsigned cols : {0u, 1u, 2u, 3u, 49u, 50u, 51u, 300u}) {
    for (unsigned rows : {0u, 1u, 2u, 3u, 18u, 19u, 20u, 200u}) {
      SCOPED_TRACE(fmt::format("{}x{}", cols, rows));
      Grid g(cols, rows);
      draw_dashboard(g, state, false, kNow);
      ASSERT_EQ(g.cols(), cols);
      ASSERT_EQ(g.rows(), rows);
      if (cols >= 2 && rows >= 2) {
        EXPECT_EQ(g.at(0, 0).text, "┌");
        // On the small notice the bottom right corner is the box corner. On the full layout it is
        // the padded end of the last footer line.
        EXPECT_EQ(g.at(cols - 1, rows - 1).text, rows < kMinRows || cols < kMinCols ? "┘" : " ");
      }
    }
  }
}

}  // namespace
}  // namespace kiv::dashboard
