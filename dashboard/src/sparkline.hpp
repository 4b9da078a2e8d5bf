#pragma once
// sparkline: samples as columns of block characters, scaled to the highest one shown.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace kiv::dashboard {

/// `height` rows (top first) of one bar per sample, oldest on the left. When there are more
/// samples than `width`, the newest `width` are shown. Each row is one of nine levels per
/// cell (the eighth blocks, "█" to "▁", and a blank); the highest sample shown fills all rows
/// and every bar is blank when all samples are 0.
std::vector<std::string> sparkline(const std::deque<std::uint64_t>& samples, unsigned width,
                                   unsigned height);

}  // namespace kiv::dashboard
