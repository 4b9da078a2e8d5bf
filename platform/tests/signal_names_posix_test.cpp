/*
 * Checks that signal numbers, their "SIG" names and the text of an ExitStatus agree with the C
 * library's tables, read through glibc's sigabbrev_np and sigdescr_np for signals 1 to 31.
 * Real-time signals are named as offsets from SIGRTMIN, numbers with no name fall back to "SIG"
 * plus the number, and each name must map back to its number.
 */
#include "platform/src/signal_names_posix.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include "platform/src/exit_status.hpp"

namespace kiv::platform {
namespace {

TEST(SignalNames, NameAndDescriptionMatchTheSystem) {
  // Each name must round-trip to its number. A status with code -1 and a signal name prints the
  // number and the system's description in parentheses.
  for (int sig = 1; sig <= 31; ++sig) {
    SCOPED_TRACE(sig);
    const std::string name = signal_name_of(sig);
    EXPECT_EQ(name, std::string("SIG") + ::sigabbrev_np(sig));
    EXPECT_EQ(signal_number_of(name), sig);
    EXPECT_EQ((ExitStatus{-1, name}).text(),
              "killed by signal " + std::to_string(sig) + " (" + ::sigdescr_np(sig) + ")");
  }
}

TEST(SignalNames, RealTimeAndUnknownSignals) {
  struct Case {
    int number;
    std::string name;
    std::string description;
  };
  // Real-time signals are named by offset, so SIGRTMIN+2 is "SIGRTMIN+2" whatever its number. 0
  // and 200 have no name and get "SIG" plus the number.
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
    EXPECT_EQ((ExitStatus{-1, c.name}).text(),
              "killed by signal " + std::to_string(c.number) + " (" + c.description + ")");
  }
  // A name that is not a signal is printed as given, with no number or description. "SIGRTMIN+x"
  // has no number after the plus and maps to none.
  EXPECT_EQ((ExitStatus{-1, "not a signal"}).text(), "killed by signal not a signal");
  EXPECT_EQ(signal_number_of("SIGRTMIN+x"), std::nullopt);
}

TEST(ExitStatusText, NamesTheCodeOrTheSignal) {
  struct Case {
    std::int64_t code;
    const char* signal;  // null for a normal exit
    std::string text;
  };
  const Case cases[] = {
      {0, nullptr, "exited with code 0"},
      {3, nullptr, "exited with code 3"},
      {255, nullptr, "exited with code 255"},
      {-1, "SIGKILL", "killed by signal 9 (Killed)"},
      {-1, "SIGTERM", "killed by signal 15 (Terminated)"},
      {-1, "SIGSEGV", "killed by signal 11 (Segmentation fault)"},
      {-1, "SIGRTMIN+1",
       "killed by signal " + std::to_string(SIGRTMIN + 1) + " (Real-time signal 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ExitStatus status{c.code, c.signal ? std::optional<std::string>(c.signal) : std::nullopt};
    EXPECT_EQ(status.text(), c.text);
  }
}

}  // namespace
}  // namespace kiv::platform
