#pragma once
// The descriptor budget of this process, and telling when it is spent.

#include <cstdint>
#include <expected>
#include <optional>

#include "platform/src/os_error.hpp"

namespace kiv::platform {

/// The most descriptors this process may hold open (its soft limit); none when unlimited.
std::optional<std::uint64_t> open_file_limit();

/// Sets the soft descriptor limit to `count`, within the hard limit. For the daemon's tests
/// and benchmarks, which run it with a low or a high budget.
std::expected<void, OsError> set_open_file_limit(std::uint64_t count);

}  // namespace kiv::platform
