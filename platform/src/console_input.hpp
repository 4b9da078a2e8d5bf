#pragma once
// Standard input read with a time limit: for loops that must not block on keys, and for key
// readers that wait a short while for the rest of an escape sequence.

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>

#include "platform/src/os_error.hpp"

namespace kiv::platform {

/// What one read of standard input gave.
struct InputRead {
  /// Bytes placed at the start of the buffer; 0 when none came in time, or at the end.
  std::size_t size = 0;
  /// Standard input is at its end: nothing more will come.
  bool ended = false;
  bool operator==(const InputRead&) const = default;
};

/// Reads at most `into.size()` bytes of standard input, waiting for some until `deadline`:
/// none waits as long as it takes, a deadline that has passed takes only what is there.
std::expected<InputRead, OsError> read_input_until(
    std::span<char> into, std::optional<std::chrono::steady_clock::time_point> deadline);

}  // namespace kiv::platform
