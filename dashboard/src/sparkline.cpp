#include "dashboard/src/sparkline.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace kiv::dashboard {
namespace {

// By eighths filled, from none to full.
constexpr std::array<std::string_view, 9> kLevels = {" ", "▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};

}  // namespace

std::vector<std::string> sparkline(const std::deque<std::uint64_t>& samples, unsigned width,
                                   unsigned height) {
  const std::size_t shown = std::min<std::size_t>(samples.size(), width);
  const auto first = samples.end() - static_cast<std::ptrdiff_t>(shown);
  const std::uint64_t top = shown == 0 ? 0 : *std::max_element(first, samples.end());
  std::vector<std::string> rows(height);
  for (auto it = first; it != samples.end(); ++it) {
    // Eighths of a cell this bar is high; computed in long double so huge counts cannot wrap.
    const auto eighths =
        top == 0 ? std::uint64_t{0}
                 : static_cast<std::uint64_t>(static_cast<long double>(*it) * height * 8 / top);
    for (unsigned row = 0; row < height; ++row) {
      const std::uint64_t below = std::uint64_t{height - 1 - row} * 8;
      const std::uint64_t here = eighths > below ? std::min<std::uint64_t>(eighths - below, 8) : 0;
      rows[row] += kLevels[here];
    }
  }
  return rows;
}

}  // namespace kiv::dashboard
