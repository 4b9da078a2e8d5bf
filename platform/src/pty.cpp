/*
 * Cuts each requested terminal side to the 16-bit maximum, so 70,000 columns becomes 65,535 rather
 * than wrapping to 4,464.
 */
#include "platform/src/pty.hpp"

#include <algorithm>

namespace kiv::platform {

namespace {

constexpr std::uint32_t kMaxSide = 65'535;

}  // namespace

PtySize clamp_pty_size(std::uint32_t cols, std::uint32_t rows) {
  return PtySize{.cols = static_cast<std::uint16_t>(std::min(cols, kMaxSide)),
                 .rows = static_cast<std::uint16_t>(std::min(rows, kMaxSide))};
}

}  // namespace kiv::platform
