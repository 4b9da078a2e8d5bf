#include "platform/src/shutdown_signals.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>
#include <utility>

namespace kiv::platform {
namespace {

TEST(ShutdownSignals, TurnsBlockedSignalsIntoWaitResults) {
  // Each signal runs on a fresh thread, whose mask is restored when it ends.
  const std::pair<int, StopSignal> cases[] = {{SIGINT, StopSignal::kInterrupt},
                                              {SIGTERM, StopSignal::kTerminate}};
  for (const auto& [signo, want] : cases) {
    SCOPED_TRACE(signo);
    std::optional<StopSignal> got;
    std::thread([&] {
      auto signals = ShutdownSignals::install();
      ASSERT_TRUE(signals.has_value()) << signals.error().text();
      std::raise(signo);  // blocked: stays pending until wait() reads it
      got = signals->wait();
    }).join();
    EXPECT_EQ(got, want);
  }
}

TEST(ShutdownSignals, WakeEndsTheWaitFromAnotherThread) {
  std::optional<StopSignal> got = StopSignal::kInterrupt;
  std::thread([&] {
    auto signals = ShutdownSignals::install();
    ASSERT_TRUE(signals.has_value());
    std::jthread waker([&] { signals->wake(); });
    got = signals->wait();
  }).join();
  EXPECT_EQ(got, std::nullopt);
}

}  // namespace
}  // namespace kiv::platform
