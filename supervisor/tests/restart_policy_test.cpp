/*
 * Tests restart policy pieces against tables of cases: RestartPolicy::from turning optional limits
 * into a policy, FailureWindow counting failures inside a sliding window, and backoff_delay
 * growing the wait between restarts. Each row is wrapped in SCOPED_TRACE so a failing one names
 * itself. Time points are built from a fixed instant 1000 s after the steady clock's zero, so no
 * real clock reading enters any case.
 */
#include "supervisor/src/restart_policy.hpp"

#include <gtest/gtest.h>

namespace kiv::supervisor {
namespace {

using namespace std::chrono_literals;

// The policy triple reads {max restarts, window, memory MB}, as the "all set" row shows:
// max_restarts 1, restart_window_s 7 and memory_mb 100 become {1, 7s, 100}. A missing limits
// object and a zero field both give the defaults 5 and 60 s, memory 0 stays 0, and cpu_percent
// does not appear in the policy.
TEST(RestartPolicy, DefaultsFillZeroAndMissingLimits) {
  struct Case {
    const char* name;
    std::optional<proto::ProcessLimits> limits;
    RestartPolicy policy;
  };
  const Case cases[] = {
      {"no limits", std::nullopt, {5, 60s, 0}},
      {"all zero", proto::ProcessLimits{}, {5, 60s, 0}},
      {"all set",
       proto::ProcessLimits{
           .cpu_percent = 50, .memory_mb = 100, .max_restarts = 1, .restart_window_s = 7},
       {1, 7s, 100}},
      {"only memory",
       proto::ProcessLimits{
           .cpu_percent = 0, .memory_mb = 3, .max_restarts = 0, .restart_window_s = 0},
       {5, 60s, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RestartPolicy::from(c.limits), c.policy);
  }
}

// With a 60 s window a failure whose age equals the window still counts and one a millisecond
// older drops; record returns the count after adding the new failure. In the last row, at 60001 ms
// the failure at 0 is past the window and drops, leaving 30000, 60000 and 60001: three.
TEST(FailureWindow, CountsFailuresUpToExactlyTheWindow) {
  const auto t0 = std::chrono::steady_clock::time_point{} + 1000s;
  struct Case {
    const char* name;
    std::vector<std::chrono::milliseconds> offsets;  // failure instants after t0
    std::size_t last_count;                          // what the last record returns
  };
  const Case cases[] = {
      {"first failure", {0ms}, 1},
      {"three quick failures", {0ms, 10ms, 20ms}, 3},
      {"exactly the window apart still counts", {0ms, 60000ms}, 2},
      {"one tick past the window drops the oldest", {0ms, 60001ms}, 1},
      {"far apart failures never pile up", {0ms, 70000ms, 140000ms, 210000ms}, 1},
      {"only the old ones drop", {0ms, 30000ms, 60000ms, 60001ms}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh window for each row, so no failures carry over between cases.
    FailureWindow window(60s);
    std::size_t count = 0;
    for (auto offset : c.offsets) count = window.record(t0 + offset);
    EXPECT_EQ(count, c.last_count);
  }
}

// With a 1 s window, recording t0 after t0 + 5 s keeps both failures: the negative gap is taken as
// zero age, not as a gap past the window.
TEST(FailureWindow, ClockGoingBackwardsCountsAsNoTime) {
  const auto t0 = std::chrono::steady_clock::time_point{} + 1000s;
  FailureWindow window(1s);
  window.record(t0 + 5s);
  EXPECT_EQ(window.record(t0), 2u);
}

// Each row's delay is base times 2 to the power failures minus 1: 500 ms at 7 failures would be 32
// s. The exponent stops at 16, so 1 ms gives 65536 ms from 17 failures on, a maximal base
// saturates instead of overflowing, and a zero base stays zero.
TEST(BackoffDelay, DoublesFromTheBaseAndStopsAtThirtySeconds) {
  struct Case {
    std::chrono::nanoseconds base;
    std::size_t failures;
    std::chrono::nanoseconds delay;
  };
  const Case cases[] = {
      {500ms, 1, 500ms},
      {500ms, 2, 1s},
      {500ms, 3, 2s},
      {500ms, 4, 4s},
      {500ms, 5, 8s},
      {500ms, 6, 16s},
      {500ms, 7, 30s},
      {500ms, 100, 30s},
      {1ms, 17, 65536ms},
      {1ms, 18, 65536ms},  // the exponent stops at 16 (then the cap)
      {1us, 18, 65536us},
      {1us, 1000, 65536us},
      {std::chrono::nanoseconds(std::chrono::nanoseconds::max()), 3,
       30s},  // saturates, no overflow
      {0ns, 5, 0ns},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.base.count() << "ns x failures " << c.failures);
    // Rows hold the uncapped value and the cap is applied here, so 32 s or 65536 ms is checked
    // against kMaxBackoff whenever that is lower.
    const auto expected = std::min(c.delay, std::chrono::nanoseconds(kMaxBackoff));
    EXPECT_EQ(backoff_delay(c.base, c.failures), expected);
  }
}

}  // namespace
}  // namespace kiv::supervisor
