/*
 * Computes the delay before a retry: the seeded overload doubles `base` per attempt up to a cap
 * and adds a scrambled share of the span above `base`, while the unseeded overload takes that seed
 * from the wall clock's sub-second nanoseconds.
 */
#include "relay/src/backoff.hpp"

#include <algorithm>
#include <bit>
#include <limits>

namespace kiv::relay {

using std::chrono::nanoseconds;

nanoseconds backoff_delay(nanoseconds base, nanoseconds max, std::uint32_t attempt,
                          std::optional<std::uint64_t> subsecond_nanos) {
  const nanoseconds cap = std::max(max, base);
  const unsigned exponent = std::min<std::uint32_t>(attempt, 20);
  nanoseconds raw = nanoseconds::max();
  // Doubling `exponent` times fits in a signed 64-bit count only when base <= max >> exponent;
  // otherwise raw stays at the maximum and the cap clips it.
  if (base.count() <= (nanoseconds::max().count() >> exponent))
    raw = base * (std::int64_t{1} << exponent);
  // Example: base 100 ms, max 1 s, attempt 3 gives raw 800 ms and span 700 ms; a factor of 0.5
  // then yields 450 ms.
  const nanoseconds span = std::max(std::min(raw, cap) - base, nanoseconds::zero());

  double factor = 0.0;
  if (subsecond_nanos) {
    // A cheap scramble of the clock's sub-second digits (Knuth's MMIX multiplier).
    const std::uint64_t mixed = std::rotl(*subsecond_nanos * 6364136223846793005ULL, 17);
    // The factor runs from 0.000 to 0.999, so the delay never quite reaches the cap.
    factor = static_cast<double>(mixed % 1000) / 1000.0;
  }
  const double seconds = std::chrono::duration<double>(span).count() * factor;
  // Rounded to the nearest nanosecond: adding a half and cutting rounds a delay (never negative).
  return base + nanoseconds(static_cast<std::int64_t>(seconds * 1e9 + 0.5));
}

nanoseconds backoff_delay(nanoseconds base, nanoseconds max, std::uint32_t attempt) {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  std::optional<std::uint64_t> subsecond;
  // A clock before 1970 leaves the seed empty, and the delay is then exactly `base`.
  if (since_epoch.count() >= 0) {
    subsecond = static_cast<std::uint64_t>(
        std::chrono::duration_cast<nanoseconds>(since_epoch).count() % 1'000'000'000);
  }
  return backoff_delay(base, max, attempt, subsecond);
}

}  // namespace kiv::relay
