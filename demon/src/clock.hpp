#pragma once
// The clock every timestamp of the daemon is read from.

#include <cstdint>

namespace kiv::demon {

/// The system clock in Unix milliseconds: 0 before the epoch, the largest value when the
/// count does not fit.
std::int64_t now_unix_ms();

}  // namespace kiv::demon
