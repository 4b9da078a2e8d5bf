#include "platform/src/signal_names.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

namespace kiv::platform {
namespace {

TEST(SignalNames, MatchTheSystemDescriptions) {
  for (int sig = 1; sig <= 31; ++sig) {
    SCOPED_TRACE(sig);
    EXPECT_EQ(signal_name(sig), ::sigdescr_np(sig));
  }
}

TEST(SignalNames, RealTimeAndUnknownSignals) {
  EXPECT_EQ(signal_name(SIGRTMIN), "Real-time signal 0");
  EXPECT_EQ(signal_name(SIGRTMIN + 2), "Real-time signal 2");
  EXPECT_EQ(signal_name(0), "Unknown signal 0");
  EXPECT_EQ(signal_name(200), "Unknown signal 200");
  EXPECT_EQ(killed_by_signal_text(9), "killed by signal 9 (Killed)");
}

}  // namespace
}  // namespace kiv::platform
