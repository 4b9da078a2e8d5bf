#include "platform/src/shutdown_signals.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace kiv::platform {
namespace {

TEST(ShutdownSignals, TurnsBlockedSignalsIntoWaitResults) {
  // Each signal runs on a fresh thread, whose mask is restored when it ends.
  for (int signo : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signo);
    int got = -1;
    std::thread([&] {
      auto signals = ShutdownSignals::install();
      ASSERT_TRUE(signals.has_value()) << signals.error().text();
      std::raise(signo);  // blocked: stays pending until wait() reads it
      got = signals->wait();
    }).join();
    EXPECT_EQ(got, signo);
  }
}

TEST(ShutdownSignals, WakeEndsTheWaitFromAnotherThread) {
  int got = -1;
  std::thread([&] {
    auto signals = ShutdownSignals::install();
    ASSERT_TRUE(signals.has_value());
    std::jthread waker([&] { signals->wake(); });
    got = signals->wait();
  }).join();
  EXPECT_EQ(got, 0);
}

}  // namespace
}  // namespace kiv::platform
