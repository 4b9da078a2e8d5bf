/*
 * Derives how many connections are served at once from the descriptor limit.
 */
#include "daemon/src/limits.hpp"

#include <algorithm>

namespace kiv::daemon {

std::size_t connection_limit(std::optional<std::uint64_t> descriptors) {
  constexpr std::uint64_t kMost = 1024;
  constexpr std::uint64_t kLeast = 4;
  if (!descriptors) return kMost;
  // Half, clamped: 6 descriptors give 4, 1000 give 500, 5000 give 1024.
  return static_cast<std::size_t>(std::clamp(*descriptors / 2, kLeast, kMost));
}

}  // namespace kiv::daemon
