/*
 * Maps signal numbers to names and back. It uses a fixed table for signals 1 to 31, writes
 * real-time signals as offsets from SIGRTMIN, and writes any other number as SIG followed by its
 * digits. ExitStatus::text uses the same lookups to print the number and the table's description
 * of a signal that ended a process.
 */
#include "platform/src/signal_names_posix.hpp"

#include <charconv>
#include <csignal>

#include "platform/src/exit_status.hpp"

namespace kiv::platform {

namespace {

/// One signal of Linux's signals 1 to 31: its name and the system's description of it.
struct SignalRow {
  const char* name;
  const char* description;
};

// In number order. Kept as a table so the texts do not change with the C library.
constexpr SignalRow kSignals[] = {
    {"SIGHUP", "Hangup"},
    {"SIGINT", "Interrupt"},
    {"SIGQUIT", "Quit"},
    {"SIGILL", "Illegal instruction"},
    {"SIGTRAP", "Trace/breakpoint trap"},
    {"SIGABRT", "Aborted"},
    {"SIGBUS", "Bus error"},
    {"SIGFPE", "Floating point exception"},
    {"SIGKILL", "Killed"},
    {"SIGUSR1", "User defined signal 1"},
    {"SIGSEGV", "Segmentation fault"},
    {"SIGUSR2", "User defined signal 2"},
    {"SIGPIPE", "Broken pipe"},
    {"SIGALRM", "Alarm clock"},
    {"SIGTERM", "Terminated"},
    {"SIGSTKFLT", "Stack fault"},
    {"SIGCHLD", "Child exited"},
    {"SIGCONT", "Continued"},
    {"SIGSTOP", "Stopped (signal)"},
    {"SIGTSTP", "Stopped"},
    {"SIGTTIN", "Stopped (tty input)"},
    {"SIGTTOU", "Stopped (tty output)"},
    {"SIGURG", "Urgent I/O condition"},
    {"SIGXCPU", "CPU time limit exceeded"},
    {"SIGXFSZ", "File size limit exceeded"},
    {"SIGVTALRM", "Virtual timer expired"},
    {"SIGPROF", "Profiling timer expired"},
    {"SIGWINCH", "Window changed"},
    {"SIGPOLL", "I/O possible"},
    {"SIGPWR", "Power failure"},
    {"SIGSYS", "Bad system call"},
};
// The table has 31 rows, so row i holds signal i+1 and kNamed is the highest table number.
constexpr int kNamed = static_cast<int>(std::size(kSignals));
constexpr std::string_view kRealTimePrefix = "SIGRTMIN+";

// Parses the digits after `prefix`; "SIGRTMIN+2" with "SIGRTMIN+" gives 2. "SIGRTMIN+2x" and
// "SIGRTMIN+" give none, because every character after the prefix must parse.
std::optional<int> number_after(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  int number = 0;
  auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), number);
  if (ec != std::errc{} || end != name.data() + name.size()) return std::nullopt;
  return number;
}

std::string description_of(int number) {
  // Table rows are checked first, so numbers 1 to 31 never reach the real-time branch.
  if (number >= 1 && number <= kNamed) return kSignals[number - 1].description;
  // Real-time signals are counted from zero. If SIGRTMIN is 34, signal 36 reads "Real-time signal
  // 2".
  if (number >= SIGRTMIN && number <= SIGRTMAX) {
    return "Real-time signal " + std::to_string(number - SIGRTMIN);
  }
  return "Unknown signal " + std::to_string(number);
}

}  // namespace

std::string signal_name_of(int number) {
  if (number >= 1 && number <= kNamed) return kSignals[number - 1].name;
  if (number >= SIGRTMIN && number <= SIGRTMAX) {
    return std::string(kRealTimePrefix) + std::to_string(number - SIGRTMIN);
  }
  return "SIG" + std::to_string(number);
}

std::optional<int> signal_number_of(std::string_view name) {
  for (int i = 0; i < kNamed; ++i) {
    if (name == kSignals[i].name) return i + 1;
  }
  // The real-time prefix is tried before bare "SIG" because "SIGRTMIN+2" also starts with "SIG"
  // and would fail to parse there. "SIG200" falls through to give 200.
  if (auto offset = number_after(name, kRealTimePrefix)) return SIGRTMIN + *offset;
  return number_after(name, "SIG");
}

std::string ExitStatus::text() const {
  if (!signal) return "exited with code " + std::to_string(code);
  const auto number = signal_number_of(*signal);
  // A name that no lookup resolves is printed as it stands, without a number or description.
  if (!number) return "killed by signal " + *signal;
  return "killed by signal " + std::to_string(*number) + " (" + description_of(*number) + ")";
}

}  // namespace kiv::platform
