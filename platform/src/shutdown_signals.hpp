#pragma once
// ShutdownSignals: the stop requests a foreground daemon takes from the system (SIGINT and
// SIGTERM), received as an event instead of by a handler.

#include <expected>
#include <memory>
#include <optional>

#include "platform/src/os_error.hpp"
#include "platform/src/process_id.hpp"

namespace kiv::platform {

/// The stop requests a daemon takes: SIGINT (Ctrl+C) and SIGTERM; on Windows Ctrl+C and
/// Ctrl+Break, and the requests of send_stop_signal.
enum class StopSignal { kInterrupt, kTerminate };

/// Blocks SIGINT and SIGTERM in the creating thread (and so in every thread it starts
/// afterwards) and hands them to `wait`. Create it before the first thread starts.
/// Destroying it, on the creating thread, restores the previous signal mask, so a further
/// signal takes its default action again.
class ShutdownSignals {
 public:
  static std::expected<ShutdownSignals, OsError> install();

  ShutdownSignals(ShutdownSignals&&) noexcept;
  ShutdownSignals& operator=(ShutdownSignals&&) noexcept;
  ~ShutdownSignals();

  /// Waits until SIGINT or SIGTERM arrives (gives which) or `wake` is called (gives none).
  std::optional<StopSignal> wait();

  /// Ends a `wait` in progress, or the next one, with none. Safe from any thread.
  void wake();

 private:
  struct Impl;
  explicit ShutdownSignals(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

/// Sends a stop request to the process `pid`.
std::expected<void, OsError> send_stop_signal(ProcessId pid, StopSignal signal);

}  // namespace kiv::platform
