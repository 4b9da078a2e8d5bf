/*
 * Converts CLOCK_REALTIME to Unix milliseconds, clamped to 0 below and to int64's maximum above.
 */
#include "platform/src/clock.hpp"

#include <time.h>

#include <limits>

namespace kiv::platform {

std::int64_t unix_time_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec < 0) return 0;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const auto secs = static_cast<std::int64_t>(now.tv_sec);
  // The bound leaves room for up to 999 more milliseconds.
  if (secs > (kMax - 999) / 1000) return kMax;
  return secs * 1000 + now.tv_nsec / 1'000'000;
}

}  // namespace kiv::platform
