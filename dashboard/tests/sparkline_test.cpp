/*
 * Checks sparkline's scaling and its level cells. The cases cover no samples, all-zero samples,
 * fewer samples than the width, two rows, samples cut to the newest that fit, and counts near the
 * top of uint64.
 */
#include "dashboard/src/sparkline.hpp"

#include <gtest/gtest.h>

namespace kiv::dashboard {
namespace {

std::deque<std::uint64_t> counting(std::uint64_t from, std::uint64_t to) {
  std::deque<std::uint64_t> out;
  for (auto v = from; v <= to; ++v) out.push_back(v);
  return out;
}

TEST(Sparkline, Bars) {
  struct Case {
    const char* name;
    std::deque<std::uint64_t> samples;
    unsigned width, height;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"no samples", {}, 10, 2, {"", ""}},
      {"all zero", {0, 0, 0}, 10, 1, {"   "}},
      {"fewer samples than width", {0, 1, 2, 4}, 10, 1, {" ▂▄█"}},
      {"two rows", {1, 2, 3, 4}, 10, 2, {"  ▄█", "▄███"}},
      {"newest that fit", counting(1, 60), 4, 1, {"▇▇▇█"}},
      {"huge counts", {1ull << 62, 1ull << 63}, 4, 1, {"▄█"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sparkline(c.samples, c.width, c.height), c.rows);
  }
}

TEST(Sparkline, SixtySamplesFillTheirWidth) {
  // The width of 118 is more than the 60 samples, so only 60 columns are drawn.
  const auto rows = sparkline(counting(1, 60), 118, 3);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].substr(rows[2].size() - 3), "█");  // the newest, highest sample
  std::size_t cells = 0;
  // Counts cells by skipping UTF-8 continuation bytes, since each level is one character.
  for (unsigned char c : rows[0]) cells += (c & 0xC0) != 0x80;
  EXPECT_EQ(cells, 60u);
}

}  // namespace
}  // namespace kiv::dashboard
