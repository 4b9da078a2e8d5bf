/*
 * Tests Watch, a value shared between threads. set and modify change it and advance a version.
 * wait_until blocks until a predicate holds, and a stop token or deadline ends it with nullopt.
 * wait_changed waits for a version later than a given one.
 */
#include "base/src/watch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <thread>
#include <vector>

namespace kiv::base {
namespace {

using namespace std::chrono_literals;

TEST(Watch, WaitUntilIsLevelTriggered) {
  Watch<bool> shutdown(false);
  shutdown.set(true);
  // A waiter that arrives after the change still sees it.
  EXPECT_EQ(shutdown.wait_until([](bool v) { return v; }), true);
}

TEST(Watch, EveryWaiterWakesForTheValueItWants) {
  Watch<int> value(0);
  std::vector<std::jthread> waiters;
  std::vector<int> seen(4, -1);
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&, i] {
      // Values 1 and 2 must not release a waiter that wants v >= 3. The 5 s deadline turns a
      // missed wake into -2 instead of a hang.
      auto got =
          value.wait_until([](int v) { return v >= 3; }, {}, std::chrono::steady_clock::now() + 5s);
      seen[i] = got.value_or(-2);
    });
  }
  for (int v = 1; v <= 3; ++v) value.set(v);
  // Clearing the vector joins every waiter before seen is read.
  waiters.clear();
  EXPECT_EQ(seen, (std::vector<int>{3, 3, 3, 3}));
}

TEST(Watch, WaitEndsOnStopOrDeadline) {
  Watch<int> value(0);
  EXPECT_EQ(
      value.wait_until([](int v) { return v == 1; }, {}, std::chrono::steady_clock::now() + 20ms),
      std::nullopt);
  std::stop_source stop;
  std::jthread stopper([&] { stop.request_stop(); });
  EXPECT_EQ(value.wait_until([](int v) { return v == 1; }, stop.get_token()), std::nullopt);
}

TEST(Watch, VersionCountsEveryChange) {
  Watch<int> value(5);
  auto [v0, version0] = value.get_versioned();
  EXPECT_EQ(v0, 5);
  value.set(5);  // the same value is still a change
  value.modify([](int& v) { v += 1; });
  auto [v2, version2] = value.get_versioned();
  EXPECT_EQ(v2, 6);
  // set and modify each count as one change, so two steps move version0 to version0 + 2.
  EXPECT_EQ(version2, version0 + 2);

  std::jthread setter([&] { value.set(7); });
  auto changed = value.wait_changed(version2, {}, std::chrono::steady_clock::now() + 5s);
  ASSERT_TRUE(changed.has_value());
  EXPECT_EQ(changed->first, 7);
  EXPECT_EQ(changed->second, version2 + 1);
  // No later set follows, so a wait for a change after version2 + 1 ends at its 10 ms deadline
  // with nullopt.
  EXPECT_EQ(value.wait_changed(changed->second, {}, std::chrono::steady_clock::now() + 10ms),
            std::nullopt);
}

}  // namespace
}  // namespace kiv::base
