#pragma once
// The jittered exponential delay between two connection attempts.

#include <chrono>
#include <cstdint>
#include <optional>

namespace kiv::relay {

/// The delay before attempt number `attempt` (0 for the first retry): `base` plus a jittered
/// share of min(base * 2^min(attempt, 20), max(max, base)) - base. The jitter comes from
/// `subsecond_nanos` (0 to 999,999,999), scrambled; none means a clock before 1970 (no jitter).
std::chrono::nanoseconds backoff_delay(std::chrono::nanoseconds base, std::chrono::nanoseconds max,
                                       std::uint32_t attempt,
                                       std::optional<std::uint64_t> subsecond_nanos);

/// backoff_delay with the jitter taken from the wall clock now.
std::chrono::nanoseconds backoff_delay(std::chrono::nanoseconds base, std::chrono::nanoseconds max,
                                       std::uint32_t attempt);

}  // namespace kiv::relay
