#pragma once
// Wakeup: a signal one thread raises so that another thread's poll-based wait returns.

#include <chrono>
#include <expected>

#include "platform/src/os_error.hpp"
#include "platform/src/os_handle.hpp"

namespace kiv::platform {

/// A level-triggered wake-up flag that system waits can include (an eventfd on Linux): raised by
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

 private:
  friend struct NativeHandle;  // the system waits of the platform layer wait on it
  explicit Wakeup(OsHandle handle) : handle_(std::move(handle)) {}
  OsHandle handle_;
};

}  // namespace kiv::platform
