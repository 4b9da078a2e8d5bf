/*
 * Checks render_progress with its styles stripped. The line is 30 bar cells filled in proportion
 * to position over total, then the position, the total and the rate in B, KB or MB.
 */
#include <gtest/gtest.h>

#include "console/src/progress_bar.hpp"
#include "console/src/style.hpp"

namespace kiv::console {
namespace {

TEST(ProgressBar, ThirtyCellsThenSizesAndRate) {
  struct Case {
    std::uint64_t position;
    std::uint64_t total;
    double rate;
    std::string line;
  };
  const std::string blanks(30, ' ');
  auto cells = [](std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += "━";
    return s;
  };
  // 1 MiB of 2 MiB fills 15 of the 30 cells. 3000 bytes read as 2.9 KB, in units of 1024. A total
  // of 0 leaves the bar empty.
  const Case cases[] = {
      {0, 0, 0, blanks + " 0 B/0 B 0 B/s"},
      {512, 0, 100, blanks + " 512 B/0 B 100 B/s"},  // total not known yet
      {1024 * 1024, 2 * 1024 * 1024, 2048,
       cells(15) + std::string(15, ' ') + " 1.0 MB/2.0 MB 2.0 KB/s"},
      {3000, 3000, 0, cells(30) + " 2.9 KB/2.9 KB 0 B/s"},
      {4000, 3000, 0, cells(30) + " 3.9 KB/2.9 KB 0 B/s"},  // more than announced stays full
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // strip_styles leaves the plain text, so each case compares only cells and numbers.
    EXPECT_EQ(strip_styles(render_progress(c.position, c.total, c.rate)), c.line);
  }
}

}  // namespace
}  // namespace kiv::console
