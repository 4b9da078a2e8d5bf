/*
 * Checks next_tick on a 100 ms period, from a tick handled on time to one handled several periods
 * late.
 */
#include "dashboard/src/ticks.hpp"

#include <gtest/gtest.h>

namespace kiv::dashboard {
namespace {

using namespace std::chrono_literals;

TEST(NextTick, StaysOnScheduleAndSkipsMissedTicks) {
  const std::chrono::steady_clock::time_point start{};
  struct Case {
    const char* name;
    std::chrono::milliseconds fired_at;  // when the tick due at `start` was handled
    std::chrono::milliseconds next;
  };
  const Case cases[] = {
      {"on time", 0ms, 100ms},
      {"a little late", 40ms, 100ms},
      {"exactly one period late", 100ms, 200ms},
      {"several periods late", 350ms, 400ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(next_tick(start, 100ms, start + c.fired_at) - start, c.next);
  }
}

}  // namespace
}  // namespace kiv::dashboard
