/*
 * Formats the cursor-move and SGR sequences whose numbers vary.
 */
#include "console/src/vt.hpp"

#include <fmt/core.h>

namespace kiv::console {

std::string cursor_to(unsigned row, unsigned column) {
  return fmt::format("\x1b[{};{}H", row, column);
}

std::string sgr(int number) { return fmt::format("\x1b[{}m", number); }

}  // namespace kiv::console
