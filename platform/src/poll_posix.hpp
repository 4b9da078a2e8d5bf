#pragma once
// poll() with an absolute deadline, for every wait of the POSIX implementation.

#include <poll.h>

#include <chrono>
#include <expected>
#include <optional>
#include <span>

#include "platform/src/os_error.hpp"

namespace kiv::platform {

/// Polls `fds` until one is ready (returns how many are) or `deadline` passes (returns 0);
/// no deadline waits without limit. An interrupted poll resumes with the time that is left.
std::expected<int, OsError> poll_until(
    std::span<pollfd> fds, std::optional<std::chrono::steady_clock::time_point> deadline);

}  // namespace kiv::platform
