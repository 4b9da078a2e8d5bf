#pragma once
// StdinReader: reads standard input on one thread while another thread can stop the wait.

#include <cstddef>
#include <expected>
#include <span>

#include "platform/src/os_error.hpp"
#include "platform/src/wakeup.hpp"

namespace kiv::platform {

/// Reads standard input as it comes; `stop` ends a waiting read at once, so the reading
/// thread can be joined instead of being left blocked in the system.
class StdinReader {
 public:
  static std::expected<StdinReader, OsError> create();

  /// Waits for input and reads at most `into.size()` bytes; 0 at the end of input or once
  /// `stop` was called.
  std::expected<std::size_t, OsError> read(std::span<char> into) const;

  /// Makes a waiting read, and every later one, give 0. Safe from any thread.
  void stop() const { stopped_.signal(); }

 private:
  explicit StdinReader(Wakeup stopped) : stopped_(std::move(stopped)) {}
  Wakeup stopped_;
};

}  // namespace kiv::platform
