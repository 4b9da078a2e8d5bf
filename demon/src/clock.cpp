/*
 * Reads every daemon timestamp from the platform's Unix clock.
 */
#include "demon/src/clock.hpp"

#include "platform/src/clock.hpp"

namespace kiv::demon {

std::int64_t now_unix_ms() { return platform::unix_time_ms(); }

}  // namespace kiv::demon
