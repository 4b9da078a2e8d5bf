#pragma once
// The system's wall clock.

#include <cstdint>

namespace kiv::platform {

/// The wall clock in milliseconds since the Unix epoch; 0 for a clock set before the epoch,
/// the largest value when the count does not fit.
std::int64_t unix_time_ms();

}  // namespace kiv::platform
