#pragma once
// Console input taken only when it is already there, for loops that must never block on keys.

#include <cstddef>
#include <expected>
#include <span>

#include "platform/src/os_error.hpp"

namespace kiv::platform {

/// Reads at most `into.size()` bytes of standard input if some are waiting, without waiting;
/// 0 when none are (or at the end of input).
std::expected<std::size_t, OsError> read_waiting_input(std::span<char> into);

}  // namespace kiv::platform
