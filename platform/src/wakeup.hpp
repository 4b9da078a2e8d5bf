#pragma once
// Wakeup: a signal one thread raises so that another thread's poll-based wait returns.

#include <chrono>
#include <expected>

#include "platform/src/fd.hpp"
#include "platform/src/os_error.hpp"

namespace kiv::platform {

/// A level-triggered wake-up flag with a pollable descriptor (an eventfd on Linux): raised by
/// `signal`, seen by every wait until `clear` takes it down. Safe to share between threads.
class Wakeup {
 public:
  /// Makes a lowered flag; fails only when the system is out of descriptors.
  static std::expected<Wakeup, OsError> create();

  /// Raises the flag. Never blocks; raising a raised flag changes nothing.
  void signal() const;
  /// Lowers the flag.
  void clear() const;
  /// Whether the flag is raised, without waiting.
  bool is_signaled() const;
  /// Waits until the flag is raised (true) or `deadline` passes (false); the flag stays raised.
  std::expected<bool, OsError> wait_until(std::chrono::steady_clock::time_point deadline) const;

  /// The descriptor that polls readable while the flag is raised.
  int fd() const { return fd_.get(); }

 private:
  explicit Wakeup(Fd fd) : fd_(std::move(fd)) {}
  Fd fd_;
};

}  // namespace kiv::platform
