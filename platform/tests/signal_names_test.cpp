/*
 * Checks the mapping between signal numbers, names and descriptions against glibc's sigabbrev_np
 * and sigdescr_np for signals 1 to 31. It also covers real-time and unknown signals, and how
 * ExitStatus prints an exit code or a signal.
 */
#include "platform/src/signal_names.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include "platform/src/exit_status.hpp"
#include "platform/src/signal_names_posix.hpp"

namespace kiv::platform {
namespace {

TEST(SignalNames, NameAndDescriptionMatchTheSystem) {
  for (int sig = 1; sig <= 31; ++sig) {
    SCOPED_TRACE(sig);
    const std::string name = signal_name_of(sig);
    EXPECT_EQ(name, std::string("SIG") + ::sigabbrev_np(sig));
    EXPECT_EQ(signal_number_of(name), sig);
    // signal_description takes the name, not the number, so this also checks that the name found
    // above leads back to the system's text.
    EXPECT_EQ(signal_description(name), ::sigdescr_np(sig));
  }
}

TEST(SignalNames, RealTimeAndUnknownSignals) {
  struct Case {
    int number;
    std::string name;
    std::string description;
  };
  // An offset from SIGRTMIN gives the real-time form, while 0 and 200 have no name and become
  // "SIG" plus the number, described as unknown.
  const Case cases[] = {
      {SIGRTMIN, "SIGRTMIN+0", "Real-time signal 0"},
      {SIGRTMIN + 2, "SIGRTMIN+2", "Real-time signal 2"},
      {0, "SIG0", "Unknown signal 0"},
      {200, "SIG200", "Unknown signal 200"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(signal_name_of(c.number), c.name);
    EXPECT_EQ(signal_number_of(c.name), c.number);
    EXPECT_EQ(signal_description(c.name), c.description);
  }
  // signal_description returns text it cannot parse unchanged.
  EXPECT_EQ(signal_description("not a signal"), "not a signal");
  EXPECT_EQ(signal_number_of("SIGRTMIN+x"), std::nullopt);
}

TEST(ExitStatusText, NamesTheCodeOrTheSignal) {
  EXPECT_EQ((ExitStatus{3, std::nullopt}).text(), "exited with code 3");
  EXPECT_EQ((ExitStatus{-1, "SIGKILL"}).text(), "killed by signal 9 (Killed)");
  EXPECT_EQ((ExitStatus{-1, "SIGRTMIN+1"}).text(),
            "killed by signal " + std::to_string(SIGRTMIN + 1) + " (Real-time signal 1)");
}

}  // namespace
}  // namespace kiv::platform
