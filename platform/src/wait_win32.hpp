#pragma once
// Waiting on several Windows objects with an absolute deadline, for every wait of the Windows
// implementation.

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <initializer_list>
#include <optional>

#include "platform/src/os_error.hpp"

namespace kiv::platform {

/// Waits until one of `objects` is signaled (gives the index of the first that is) or
/// `deadline` passes (gives none); no deadline waits without limit.
std::expected<std::optional<std::size_t>, OsError> wait_any(
    std::initializer_list<HANDLE> objects,
    std::optional<std::chrono::steady_clock::time_point> deadline);

}  // namespace kiv::platform
