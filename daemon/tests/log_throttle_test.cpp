#include "daemon/src/log_throttle.hpp"

#include <gtest/gtest.h>

namespace kiv::daemon {
namespace {

using namespace std::chrono_literals;

TEST(LogThrottle, LetsOneLinePerPeriodThroughAndCountsTheRest) {
  LogThrottle throttle(5s);
  const auto t0 = LogThrottle::Clock::time_point{} + 1h;
  struct Step {
    std::chrono::milliseconds at;
    std::optional<std::uint64_t> admitted;  // none: held back
  };
  const Step kSteps[] = {
      {0ms, 0},              // the first line goes out
      {50ms, std::nullopt},  // repeats inside the period are held back
      {4999ms, std::nullopt},
      {5000ms, 2},  // the next period's line says how many were held back
      {5001ms, std::nullopt},
      {60'000ms, 1},
      {60'000ms, std::nullopt},
  };
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.at.count());
    EXPECT_EQ(throttle.admit(t0 + step.at), step.admitted);
  }
}

}  // namespace
}  // namespace kiv::daemon
