#pragma once
// The clock every timestamp of the daemon is read from.

#include <chrono>
#include <cstdint>

namespace kiv::demon {

/// Milliseconds since the Unix epoch of `at`: 0 before the epoch.
std::int64_t unix_ms_of(std::chrono::system_clock::time_point at);

/// The system clock in Unix milliseconds: 0 before the epoch.
std::int64_t now_unix_ms();

}  // namespace kiv::demon
