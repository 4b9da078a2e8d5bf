/*
 * Checks that unix_time_ms gives Unix time in milliseconds by bracketing it between two readings
 * of std::chrono::system_clock, taken just before and just after.
 */
#include "platform/src/clock.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace kiv::platform {
namespace {

TEST(Clock, AgreesWithTheStandardSystemClock) {
  using namespace std::chrono;
  const auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  const auto now = unix_time_ms();
  const auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

}  // namespace
}  // namespace kiv::platform
