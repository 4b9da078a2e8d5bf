/*
 * Supplies the overload of format_age that measures against the current wall clock in Unix
 * milliseconds.
 */
#include "cli/src/formats.hpp"

#include "platform/src/clock.hpp"

namespace kiv::cli {

std::string format_age(std::int64_t then_ms) {
  return format_age(then_ms, platform::unix_time_ms());
}

}  // namespace kiv::cli
