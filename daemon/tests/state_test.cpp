// The gate that keeps new work from slipping past the daemon's shutdown.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "daemon/src/state.hpp"
#include "daemon/tests/daemon_fixture.hpp"

namespace kiv::daemon::testing {
namespace {

TEST(WorkGate, ShuttingWaitsForAdmittedWorkAndAdmitsNoMore) {
  WorkGate gate;
  auto pass = gate.enter();
  ASSERT_TRUE(pass.has_value());

  std::atomic<bool> shut{false};
  std::jthread closer([&] {
    gate.shut();
    shut = true;
  });
  // A shutdown that did not wait here let a terminal or process start after it had passed.
  auto deadline = std::chrono::steady_clock::now() + 100ms;
  while (std::chrono::steady_clock::now() < deadline) {
    ASSERT_FALSE(shut.load()) << "the gate shut while admitted work was still running";
    std::this_thread::yield();
  }
  pass.reset();
  EXPECT_TRUE(eventually([&] { return shut.load(); }));
  EXPECT_FALSE(gate.enter().has_value());
}

}  // namespace
}  // namespace kiv::daemon::testing
