#include "platform/src/clock.hpp"

#include <windows.h>

#include <limits>

namespace kiv::platform {

std::int64_t unix_time_ms() {
  // 100 ns ticks since 1601-01-01.
  constexpr std::uint64_t kTicksAtUnixEpoch = 116'444'736'000'000'000ULL;
  FILETIME now{};
  ::GetSystemTimePreciseAsFileTime(&now);
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  if (ticks < kTicksAtUnixEpoch) return 0;
  // 2^64 ticks are about 1.8e15 ms, well inside int64.
  return static_cast<std::int64_t>((ticks - kTicksAtUnixEpoch) / 10'000);
}

}  // namespace kiv::platform
