#include "platform/src/signal_names.hpp"

#include <csignal>

namespace kiv::platform {

namespace {

// The system's own descriptions of signals 1 to 31 on Linux, in number order. Kept as a
// table so the texts do not change with the C library.
constexpr const char* kDescriptions[] = {
    "Hangup",
    "Interrupt",
    "Quit",
    "Illegal instruction",
    "Trace/breakpoint trap",
    "Aborted",
    "Bus error",
    "Floating point exception",
    "Killed",
    "User defined signal 1",
    "Segmentation fault",
    "User defined signal 2",
    "Broken pipe",
    "Alarm clock",
    "Terminated",
    "Stack fault",
    "Child exited",
    "Continued",
    "Stopped (signal)",
    "Stopped",
    "Stopped (tty input)",
    "Stopped (tty output)",
    "Urgent I/O condition",
    "CPU time limit exceeded",
    "File size limit exceeded",
    "Virtual timer expired",
    "Profiling timer expired",
    "Window changed",
    "I/O possible",
    "Power failure",
    "Bad system call",
};
constexpr int kDescribed = static_cast<int>(std::size(kDescriptions));

}  // namespace

std::string signal_name(int number) {
  if (number >= 1 && number <= kDescribed) return kDescriptions[number - 1];
  if (number >= SIGRTMIN && number <= SIGRTMAX) {
    return "Real-time signal " + std::to_string(number - SIGRTMIN);
  }
  return "Unknown signal " + std::to_string(number);
}

std::string killed_by_signal_text(int number) {
  return "killed by signal " + std::to_string(number) + " (" + signal_name(number) + ")";
}

}  // namespace kiv::platform
